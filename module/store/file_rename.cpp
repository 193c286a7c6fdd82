// The one rename of the store's files, in a unit of its own: the tests of
// interrupted changes link a version of it that fails or dies at a chosen
// rename; the module links this one.
#include <cstdio>

#include "module/store/store_file.h"

namespace zud {

int fileRename(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()); }

}  // namespace zud
