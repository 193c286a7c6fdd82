/*
 * Finds the configuration directory from the environment and reads configuration files as lines of
 * comma-separated KEY=value fields. configFileRead opens a file through safeOpenReadStream and
 * reads it with getline into a LineBuffer. It strips each line feed and hands the line to
 * configLineRead, which sorts it into skipped, entry or bad. Entry lines go to the caller's
 * callback, and bad ones are traced with their number and reason.
 */
#include "common/config_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "common/safe_file.h"
#include "common/trace.h"

namespace zud {
namespace {

constexpr std::string_view blanks = " \t";

bool isDirectory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// getline's buffer, which it grows as it needs; freed when it goes.
struct LineBuffer {
  char* text = nullptr;
  std::size_t capacity = 0;
  LineBuffer() = default;
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;
  ~LineBuffer() { std::free(text); }
};

// An all-blank text gives an empty view; once a first non-blank is found a last one exists too, so
// the length arithmetic never meets npos.
std::string_view trimBlanks(std::string_view text) {
  const std::size_t start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

}  // namespace

std::optional<std::string> configDirectory() {
  // A set ZUDP11PATH is returned as it stands, without the existence check that the other two
  // choices get.
  if (const char* named = std::getenv("ZUDP11PATH")) return std::string(named);
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored and HOME is used instead; an unset or empty HOME leaves
  // no directory at all.
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
    base = std::string(home) + "/.config";
  } else {
    return std::nullopt;
  }
  std::string directory = base + "/zudP11";
  if (!isDirectory(directory)) return std::nullopt;
  return directory;
}

const char* configDirectoryHint() {
  return "no configuration found: set ZUDP11PATH to the directory that holds zudP11.cfg, "
         "or create ~/.config/zudP11 (or $XDG_CONFIG_HOME/zudP11)";
}

ConfigLine configLineRead(std::string_view line, std::string_view firstKey, std::string_view secondKey,
                          std::size_t maxValue) {
  ConfigLine result;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string_view content = trimBlanks(line);
  // Blank and comment lines keep the kind skipped, so the reader neither traces them nor passes
  // them on.
  if (content.empty() || content.front() == '#') return result;

  bool haveFirst = false, haveSecond = false;
  std::size_t start = 0;
  // Fields are cut from the untrimmed line. A trailing comma gives a last, empty field at start ==
  // size, and like any field without "=" it is ignored.
  while (start <= line.size()) {
    std::size_t comma = line.find(',', start);
    const bool last = comma == std::string_view::npos;
    if (last) comma = line.size();
    std::string_view field = line.substr(start, comma - start);
    start = comma + 1;
    const std::size_t equals = field.find('=');
    if (equals != std::string_view::npos) {
      const std::string_view key = trimBlanks(field.substr(0, equals));
      const std::string_view value = trimBlanks(field.substr(equals + 1));
      // A key given twice keeps its last value.
      std::string* target = key == firstKey ? &result.first : key == secondKey ? &result.second : nullptr;
      if (target) {
        (target == &result.first ? haveFirst : haveSecond) = true;
        target->assign(value);
      }
    }
    if (last) break;
  }
  // The checks run in order: a missing key, then an empty value, then an over-long one. For
  // example, with keys A and B the line "A=x" gives the reason "no B=".
  result.kind = ConfigLineKind::bad;
  const std::string_view missing = !haveFirst ? firstKey : !haveSecond ? secondKey : std::string_view();
  if (!missing.empty()) {
    result.reason = "no " + std::string(missing) + "=";
  } else if (result.first.empty() || result.second.empty()) {
    result.reason = "an empty " + std::string(result.first.empty() ? firstKey : secondKey) + " value";
  } else if (result.first.size() > maxValue || result.second.size() > maxValue) {
    result.reason = "a value longer than " + std::to_string(maxValue) + " characters";
  } else {
    result.kind = ConfigLineKind::entry;
  }
  return result;
}

bool configFileRead(const std::string& path, std::string_view firstKey, std::string_view secondKey,
                    std::size_t maxValue, const std::function<bool(const ConfigLine&)>& entry) {
  FilePtr file = safeOpenReadStream(path);
  if (!file) return false;
  LineBuffer buffer;
  unsigned number = 0;
  ssize_t length;
  // getline returns -1 both at end of file and on a read error, so either one ends the loop and
  // the result is still true.
  while ((length = ::getline(&buffer.text, &buffer.capacity, file.get())) >= 0) {
    // Counted before the line is examined, so skipped lines are numbered too and traced numbers
    // match the file's lines.
    ++number;
    std::string_view line(buffer.text, static_cast<std::size_t>(length));
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    const ConfigLine read = configLineRead(line, firstKey, secondKey, maxValue);
    if (read.kind == ConfigLineKind::bad) {
      trace(1, "%s: line %u cannot be read (%s), skipped\n", path.c_str(), number, read.reason.c_str());
    } else if (read.kind == ConfigLineKind::entry && !entry(read)) {
      break;
    }
  }
  return true;
}

}  // namespace zud
