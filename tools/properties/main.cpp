// WexlGetP11Properties -dll MODULE -outfile FILE
//
// Loads a Cryptoki module, initialises it, and writes its manufacturer and
// Cryptoki version to FILE. Exit codes: 0 report written; 1 bad or missing
// options; 4 the module could not be loaded, bound or initialised; 5 the
// report file could not be written.
#include <dlfcn.h>

#include <cstdio>
#include <optional>
#include <string>

#include "common/ck_function_names.h"
#include "common/ck_names.h"
#include "common/config_file.h"
#include "common/shared_library.h"
#include "include/cryptoki.h"
#include "tools/properties/report.h"
#include "tools/store/common/arguments.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/failure.h"
#include "tools/store/common/tool_main.h"

namespace {

using wexl::store::reportFailure;

constexpr int exitModule = 4;
constexpr int exitReport = 5;

struct PropertiesOptions {
  std::string module;
  std::string outFile;
};

// The reason a module's C_Initialize failed, in words, with what to set when
// no configuration directory is found (zudP11 and zudVP11 need one).
void reportInitializeFailure(CK_RV rv) {
  const bool hint = !zud::configDirectory() && (rv == CKR_CANCEL || rv == CKR_FUNCTION_FAILED);
  reportFailure("the module's C_Initialize returned %s%s%s", zud::ckrName(rv), hint ? "; " : "",
                hint ? zud::configDirectoryHint() : "");
}

// Binds the module and initialises it; on success `functions` is the table
// the program works with from then on. Returns 0 or the exit code.
int bindAndInitialize(const zud::SharedLibrary& library, CK_FUNCTION_LIST& ownTable, CK_FUNCTION_LIST_PTR& functions) {
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(library.symbol("C_GetFunctionList"));
  if (!getList) {
    std::printf("WexlGetP11Properties: binding to C_GetFunctionList fails\n");
    reportFailure("the module exports no C_GetFunctionList");
    return exitModule;
  }
  CK_FUNCTION_LIST_PTR list = nullptr;
  if (getList(&list) == CKR_OK && list && list->C_GetFunctionList == getList) {
    functions = list;
    CK_RV rv = functions->C_Initialize(nullptr);
    if (rv == CKR_OK || rv == CKR_CRYPTOKI_ALREADY_INITIALIZED) return 0;
    std::printf("WexlGetP11Properties: initializing fails with ReturnValue = %ld, skip it\n", static_cast<long>(rv));
    reportInitializeFailure(rv);
    functions->C_Finalize(nullptr);
    return exitModule;
  }
  // The module's own list cannot be trusted: look every function up by name.
  ownTable = CK_FUNCTION_LIST{};
  zud::ckBindByName(ownTable, [&](const char* name) { return library.symbol(name); });
  functions = &ownTable;
  if (!functions->C_Initialize) {
    std::printf("WexlGetP11Properties: nothing to initialize\n");
    reportFailure("the module exports no C_Initialize");
    return exitModule;
  }
  CK_RV rv = functions->C_Initialize(nullptr);
  if (rv == CKR_OK) return 0;
  std::printf("WexlGetP11Properties: initializing fails with rc = %d\n", static_cast<int>(rv));
  reportInitializeFailure(rv);
  return exitModule;
}

int run(const PropertiesOptions& options) {
  zud::SharedLibrary library(options.module.c_str());
  if (!library) {
    std::printf("WexlGetP11Properties: loading %s fails\n", options.module.c_str());
    const char* why = ::dlerror();
    reportFailure("cannot load %s: %s", options.module.c_str(), why ? why : "unknown reason");
    return exitModule;
  }
  CK_FUNCTION_LIST ownTable{};
  CK_FUNCTION_LIST_PTR functions = nullptr;
  if (int code = bindAndInitialize(library, ownTable, functions)) return code;

  CK_INFO info{};
  if (functions->C_GetInfo) functions->C_GetInfo(&info);
  int code = 0;
  if (!wexl::writeReport(options.outFile, wexl::reportLine(info))) {
    std::printf("WexlGetP11Properties: writing %s fails\n", options.outFile.c_str());
    reportFailure("cannot write the report %s", options.outFile.c_str());
    code = exitReport;
  }
  if (functions->C_Finalize) functions->C_Finalize(nullptr);
  return code;
}

// -dll MODULE -outfile FILE in either order; an empty value counts as
// missing. A bad option prints "bad parameter" on standard output.
int properties(int argc, const char* const* argv) {
  using wexl::store::valueOption;
  wexl::store::OptionValue module, outFile;
  const std::optional<int> parsed = wexl::store::parseArguments(
      argc, argv, {"WexlGetP11Properties", "Writes a Cryptoki module's manufacturer and Cryptoki version to a file."},
      {valueOption("-dll", module, "MODULE", "path of the Cryptoki module to load"),
       valueOption("-outfile", outFile, "FILE", "the report file to write")});
  if (parsed) {
    if (*parsed == wexl::store::exitBadCommandLine) std::printf("bad parameter");
    return *parsed;
  }
  if (int code =
          wexl::store::checkRequired({{module && !module->empty(), "-dll"}, {outFile && !outFile->empty(), "-outfile"}},
                                     wexl::store::Messages::silent())) {
    return code;
  }
  return run({*module, *outFile});
}

}  // namespace

int main(int argc, char** argv) { return wexl::store::runTool(properties, argc, argv); }
