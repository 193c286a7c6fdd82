// WexlGetP11Properties -dll MODULE -outfile FILE
//
// Loads a Cryptoki module, initialises it, and writes its manufacturer and
// Cryptoki version to FILE. Exit codes: 0 report written; 1 bad or missing
// options; 4 the module could not be loaded, bound or initialised; 5 the
// report file could not be written.
#include <csignal>
#include <cstdio>

#include "common/ck_function_names.h"
#include "common/shared_library.h"
#include "include/cryptoki.h"
#include "tools/properties/arguments.h"
#include "tools/properties/report.h"

namespace {

constexpr int exitModule = 4;
constexpr int exitReport = 5;

// Binds the module and initialises it; on success `functions` is the table
// the program works with from then on. Returns 0 or the exit code.
int bindAndInitialize(const zud::SharedLibrary& library, CK_FUNCTION_LIST& ownTable, CK_FUNCTION_LIST_PTR& functions) {
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(library.symbol("C_GetFunctionList"));
  if (!getList) {
    std::printf("WexlGetP11Properties: binding to C_GetFunctionList fails\n");
    return exitModule;
  }
  CK_FUNCTION_LIST_PTR list = nullptr;
  if (getList(&list) == CKR_OK && list && list->C_GetFunctionList == getList) {
    functions = list;
    CK_RV rv = functions->C_Initialize(nullptr);
    if (rv == CKR_OK || rv == CKR_CRYPTOKI_ALREADY_INITIALIZED) return 0;
    std::printf("WexlGetP11Properties: initializing fails with ReturnValue = %ld, skip it\n", static_cast<long>(rv));
    functions->C_Finalize(nullptr);
    return exitModule;
  }
  // The module's own list cannot be trusted: look every function up by name.
  ownTable = CK_FUNCTION_LIST{};
  zud::ckBindByName(ownTable, [&](const char* name) { return library.symbol(name); });
  functions = &ownTable;
  if (!functions->C_Initialize) {
    std::printf("WexlGetP11Properties: nothing to initialize\n");
    return exitModule;
  }
  CK_RV rv = functions->C_Initialize(nullptr);
  if (rv == CKR_OK) return 0;
  std::printf("WexlGetP11Properties: initializing fails with rc = %d\n", static_cast<int>(rv));
  return exitModule;
}

int run(const wexl::PropertiesOptions& options) {
  zud::SharedLibrary library(options.module.c_str());
  if (!library) {
    std::printf("WexlGetP11Properties: loading %s fails\n", options.module.c_str());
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
    code = exitReport;
  }
  if (functions->C_Finalize) functions->C_Finalize(nullptr);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit makes the report's write fail instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  wexl::PropertiesOptions options;
  if (wexl::parseArguments(argc, argv, options) != 0) return 1;
  return run(options);
}
