// The template dump: every attribute template that the object functions take
// or return is written to the log, one block per entry.
//
// The dump never shows a secret: private-key components and the CKA_VALUE of
// anything but a certificate appear as "****". It reads only what the caller
// gave as input or what the module itself wrote: an output template is shown
// by type and length before the call fills it, and afterwards with the
// values of the entries that were written.
#pragma once

#include <vector>

#include "include/cryptoki.h"

namespace zud {

// An input template: every value the caller passes in (lengths already
// checked against the caps of template_limits.h).
void dumpTemplate(const CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount);

// An output template before it is filled: types and lengths only.
void dumpTemplateRequest(const CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount);

// An output template after it was filled: the values of the entries marked
// in `written`; `objectClass` is the class of the object they came from.
void dumpTemplateAnswer(const CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount, const std::vector<bool>& written,
                        CK_OBJECT_CLASS objectClass);

}  // namespace zud
