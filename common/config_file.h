// Where the configuration lives and how its lines are read, shared by
// zudP11, zudVP11 and the programs that tell a user what to set.
//
// The directory: $ZUDP11PATH when the variable is set; otherwise
// $XDG_CONFIG_HOME/zudP11 (~/.config/zudP11 when XDG_CONFIG_HOME is unset or
// not an absolute path) when that directory exists; otherwise none. The
// modules' configuration and log files live there.
//
// A file is read line by line as "KEY=value,KEY=value": blank lines and
// lines whose first non-blank character is "#" are skipped; blanks around
// keys, "=" and commas and at the line's end are ignored, as is a trailing
// CR; a value keeps the blanks inside it. A line that cannot be read is given
// back with its number and the reason.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zud {

// The configuration directory, or nothing when none is found.
std::optional<std::string> configDirectory();

// One line for a person who has no configuration directory: what to set.
const char* configDirectoryHint();

// What configLineRead made of one line.
enum class ConfigLineKind { skipped, entry, bad };

struct ConfigLine {
  ConfigLineKind kind = ConfigLineKind::skipped;
  std::string first;   // the first key's value
  std::string second;  // the second key's value
  std::string reason;  // why a bad line cannot be read, in words
};

// Reads one line (without its line feed) for the two keys, both required,
// in either order. Fields with other keys are ignored. A value must be at
// most `maxValue` characters.
ConfigLine configLineRead(std::string_view line, std::string_view firstKey, std::string_view secondKey,
                          std::size_t maxValue);

// Reads the file at `path` line by line (lines numbered from 1) and hands
// every entry line to `entry` until it returns false; a bad line is traced
// with its number and reason and skipped. False when the file cannot be
// opened.
bool configFileRead(const std::string& path, std::string_view firstKey, std::string_view secondKey,
                    std::size_t maxValue, const std::function<bool(const ConfigLine&)>& entry);

}  // namespace zud
