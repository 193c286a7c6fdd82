// The template dump: every attribute template that the object functions take
// or return is written to the log, one block per entry.
#pragma once

#include "include/cryptoki.h"

namespace zud {

void dumpTemplate(const CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount);

}  // namespace zud
