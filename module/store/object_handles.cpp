/*
 * Hands out object handles from one atomic counter starting at 1; concurrent calls get distinct
 * values.
 */
#include <atomic>

#include "common/trace.h"
#include "module/store/object_record.h"

namespace zud {

CK_OBJECT_HANDLE getNewHandle() {
  static std::atomic<CK_OBJECT_HANDLE> next{1};
  CK_OBJECT_HANDLE handle = next.fetch_add(1);
  trace(1, "      getNewHandle returns new handle %ld\n", static_cast<long>(handle));
  return handle;
}

}  // namespace zud
