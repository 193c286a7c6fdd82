// Finding, loading and binding the Cryptoki module the store runs on.
#pragma once

#include <string>

#include "common/shared_library.h"
#include "include/cryptoki.h"

namespace kestrune {

// The module to load when none is named: KESTRUNE_MODULE when set, else the
// libzudVP11.so beside libKestrune.so, else the one in the pkcs11/
// directory below it (where an installation puts modules).
std::string moduleDefaultPath();

// Loads the module at `path` and takes its function list; a result code
// (KESTRUNE_E_MODULE_LOAD also for a list without an entry the library
// calls).
int moduleLoad(const std::string& path, zud::SharedLibrary& library, CK_FUNCTION_LIST_PTR& functions);

}  // namespace kestrune
