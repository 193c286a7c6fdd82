#include "common/trace_call.h"

#include "common/ck_names.h"
#include "common/trace.h"

namespace zud {

std::string traceArgument(CK_ULONG value) { return std::to_string(value); }

std::string traceArgument(CK_BBOOL value) { return std::to_string(static_cast<unsigned>(value)); }

std::string traceArgument(const CK_MECHANISM* mechanism) { return mechanism ? ckmName(mechanism->mechanism) : "NULL"; }

// Whether a pointer is given tells what the call asked; its address would
// make every trace different and says nothing more.
std::string traceArgument(const void* pointer) { return pointer ? "ptr" : "NULL"; }

std::string traceArgument(CK_NOTIFY notify) { return notify ? "callback" : "NULL"; }

bool traceCallWanted() noexcept { return traceLevel() >= 1; }

void traceCallLine(const char* name, CK_RV rv, const std::string* arguments) noexcept {
  try {
    if (arguments) {
      trace(1, "\t%s(%s) returns %s\n", name, arguments->c_str(), ckrName(rv));
    } else {
      trace(1, "\t%s returns %s\n", name, ckrName(rv));
    }
  } catch (...) {
    // Out of memory for a long line: the call's answer stands without it.
  }
}

}  // namespace zud
