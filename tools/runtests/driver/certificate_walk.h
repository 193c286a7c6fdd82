// Walks the certificates of the key-id list: each line's FILEPATH names a
// certificate list, each of whose lines is written to the certificate id
// file before the step's tools run on it.
#pragma once

#include <functional>

#include "tools/runtests/driver/run_context.h"

namespace runtests {

// The tools of one certificate line; false when a tool cannot be started.
using CertificateStep = std::function<bool(RunContext&)>;

enum class CaLines { kInclude, kSkip };

// kRunComplete, kToolNotStarted or kListNotOpened.
int walkCertificates(RunContext& context, CaLines caLines, const CertificateStep& step);

}  // namespace runtests
