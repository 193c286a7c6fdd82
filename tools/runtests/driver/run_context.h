// What the steps of a run share: the paths of its files and tools, the
// token's label and the log.
#pragma once

#include <string>
#include <vector>

#include "tools/runtests/driver/run_steps.h"
#include "tools/runtests/driver/tool_run.h"

namespace runtests {

// The fixed values of the run.
constexpr const char* kTokenPin = "quendral";
constexpr const char* kImportLabel = "label";
constexpr const char* kEngine = "zudVP11";

class RunContext {
 public:
  RunContext(const RunDirectories& directories, RunLog& log) : directories_(directories), log_(log) {}

  // A data file: the data directory joined with the file's name.
  std::string data(const std::string& name) const { return directories_.data + "/" + name; }
  const std::string& dataDirectory() const { return directories_.data; }
  // Runs a tool from the tools directory; false when it cannot be started.
  bool run(const std::string& tool, const std::vector<std::string>& arguments) {
    return runTool(log_, directories_.tools + "/" + tool, arguments, directories_.toolSeconds);
  }

  std::string token;  // the label read from the token list

 private:
  const RunDirectories& directories_;
  RunLog& log_;
};

}  // namespace runtests
