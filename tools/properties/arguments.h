// The command line of WexlGetP11Properties: -dll MODULE -outfile FILE, in
// either order; a later option replaces an earlier one.
#pragma once

#include <string>

namespace wexl {

struct PropertiesOptions {
  std::string module;  // empty when not given
  std::string outFile;
};

// 0 when both options were given; 1 for an unknown option, an option without
// a value (after printing "bad parameter") or a missing option.
int parseArguments(int argc, const char* const* argv, PropertiesOptions& options);

}  // namespace wexl
