// Reading and writing CMS signatures in the three forms.
#pragma once

#include <string>

#include "tools/runtests/common/ossl_owners.h"
#include "tools/runtests/smime/smime_options.h"

namespace smime {

// Writes a signature made with CMS_STREAM in the form: the content is
// digested and signed as it is written (an S/MIME message carries a
// detached content beside the signature).
bool writeCms(CMS_ContentInfo* cms, Form form, const std::string& content, int flags, std::string& out);

// Reads a signature in the form; for an S/MIME multipart message, content
// receives the signed part. Null when the bytes are not a signature in that form.
companion::CmsPtr readCms(const std::string& bytes, Form form, companion::BioPtr& content);

// The bytes a memory BIO holds.
std::string memoryBytes(BIO* bio);

}  // namespace smime
