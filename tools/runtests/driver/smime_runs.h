// The signing and verification runs of WexlSignSmime, in the forms the
// driver uses, and the signature report of WexlGetP7Properties.
#pragma once

#include "tools/runtests/driver/run_context.h"

namespace runtests {

enum class SignForm { kSmime, kDerDetached, kPemAttached };
enum class VerifyForm { kSmime, kDer, kPem };

// Signs the data with the certificate of the certificate id file into data.p7.
bool signRun(RunContext& context, SignForm form);
// The signing run whose arguments end after -signer (a bad command line).
bool signRunWithoutSigner(RunContext& context);

enum class VerifyExtra { kNone, kContentFile, kOutputFile };
// Verifies data.p7 read in the form, with the detached content file or
// writing the content out.
bool verifyRun(RunContext& context, VerifyForm form, VerifyExtra extra = VerifyExtra::kNone);

// Reports data.p7 into data.p7.properties.
bool propertiesRun(RunContext& context);

}  // namespace runtests
