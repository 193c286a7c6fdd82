/*
 * Parses a tool's command line against its option table, prints the usage, reads secrets from
 * files or from an echo-free terminal prompt, and checks required options. parseArguments first
 * makes one pass over argv, storing values and flags; for a secret given by file, it keeps only
 * the file's name. A second pass in table order then reads each such file's first line, or prompts
 * for a secret that was left out. So files are read and prompts asked only after the whole line
 * has parsed cleanly.
 */
#include "tools/store/common/arguments.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/store/common/exit_codes.h"
#include "tools/store/common/failure.h"

namespace wexl::store {
namespace {

bool isHelp(const char* argument) { return std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0; }

// "-tokpin PIN" as the usage shows an option, with its file form.
std::string optionSynopsis(const Option& option) {
  std::string text = option.name;
  if (option.valueName) text += std::string(" ") + option.valueName;
  if (option.fileName) text += std::string(", ") + option.fileName + " FILE";
  return text;
}

void printUsage(const Usage& usage, std::initializer_list<Option> options) {
  std::printf("Usage: %s [options]\n%s\n\nOptions:\n", usage.program, usage.purpose);
  std::size_t width = std::strlen("-h, --help");
  // The column is as wide as the longest synopsis, and never narrower than "-h, --help", so all
  // help texts line up.
  for (const Option& option : options) width = std::max(width, optionSynopsis(option).size());
  for (const Option& option : options) {
    std::printf("  %-*s  %s\n", static_cast<int>(width), optionSynopsis(option).c_str(), option.help);
    if (option.fileName) {
      std::printf("  %-*s  (FILE: its first line, \"-\" for standard input%s)\n", static_cast<int>(width), "",
                  option.prompt ? "; both left out: asked on a terminal" : "");
    }
  }
  std::printf("  %-*s  %s\n", static_cast<int>(width), "-h, --help", "print this help and exit");
  std::fflush(stdout);
}

// The first line of the file (standard input for "-"), without its line end.
bool readFirstLine(const std::string& path, std::string& line) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> opened(nullptr, &std::fclose);
  std::FILE* file = stdin;
  if (path != "-") {
    opened.reset(std::fopen(path.c_str(), "r"));
    file = opened.get();
    if (!file) return false;
  }
  line.clear();
  int c;
  while ((c = std::fgetc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  if (std::ferror(file)) return false;
  // A trailing carriage return is dropped, so "1234\r\n" gives "1234".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Restores the terminal's echo when it goes.
class EchoOff {
 public:
  EchoOff() {
    // When standard input is not a terminal, its settings cannot be read; active_ stays false and
    // the destructor restores nothing.
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the newline, so the cursor moves on after the hidden input.
    quiet.c_lflag |= ECHONL;
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

void promptSecret(const char* prompt, OptionValue& value) {
  // Nothing is asked when a value was already given, when the secret has no prompt, or when
  // standard input is not a terminal.
  if (value || !prompt || !::isatty(STDIN_FILENO)) return;
  EchoOff quiet;  // before the prompt: what is typed after it is never shown
  std::fprintf(stderr, "%s: ", prompt);
  std::fflush(stderr);
  std::string line;
  if (readFirstLine("-", line)) value = std::move(line);
}

std::optional<int> parseArguments(int argc, const char* const* argv, const Usage& usage,
                                  std::initializer_list<Option> options) {
  std::vector<const char*> files(options.size(), nullptr);  // per option: its secret's file, when given
  for (int i = 1; i < argc; ++i) {
    if (isHelp(argv[i])) {
      printUsage(usage, options);
      return exitDone;
    }
    std::size_t index = 0;
    const Option* match = nullptr;
    bool byFile = false;
    for (const Option& option : options) {
      // byFile is recomputed for each option; because the loop breaks on a match, it afterwards
      // belongs to the matched option.
      byFile = option.fileName && std::strcmp(argv[i], option.fileName) == 0;
      if (byFile || std::strcmp(argv[i], option.name) == 0) {
        match = &option;
        break;
      }
      ++index;
    }
    if (!match) {
      // A stray word may be a secret typed without its option: not shown.
      if (argv[i][0] == '-') {
        reportFailure("unknown option \"%s\" (see --help)", argv[i]);
      } else {
        reportFailure("argument %d is no option (see --help)", i);
      }
      return exitBadCommandLine;
    }
    if (match->value) {
      if (i + 1 >= argc) {
        reportFailure("option %s needs a value (see --help)", argv[i]);
        return exitBadCommandLine;
      }
      ++i;
      // The file form clears any value given earlier, and the plain form clears any earlier file.
      // So "-tokpin 1 -tokpinfile f" takes the PIN from f, while the reverse order keeps PIN 1.
      if (byFile) {
        files[index] = argv[i];
        match->value->reset();
      } else {
        files[index] = nullptr;
        *match->value = argv[i];
      }
    } else {
      *match->setting = match->number;
    }
  }
  std::size_t index = 0;
  for (const Option& option : options) {
    if (const char* file = files[index++]) {
      std::string line;
      if (!readFirstLine(file, line)) {
        reportFailure("cannot read %s \"%s\": %s", option.fileName, file, std::strerror(errno));
        return exitFile;
      }
      *option.value = std::move(line);
    } else if (option.fileName) {
      // If the prompt's line cannot be read, the value stays empty.
      promptSecret(option.prompt, *option.value);
    }
  }
  return std::nullopt;
}

int checkRequired(std::initializer_list<Requirement> requirements, const Messages& messages) {
  for (const Requirement& requirement : requirements) {
    if (requirement.present) continue;
    // Only the first missing requirement is reported, so the list's order decides which one.
    if (requirement.message) messages.say("%s", requirement.message);
    reportFailure("%s is required (see --help)", requirement.option);
    return exitBadCommandLine;
  }
  return exitDone;
}

}  // namespace wexl::store
