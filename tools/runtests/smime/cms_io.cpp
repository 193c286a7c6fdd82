/*
 * Moves CMS signatures between OpenSSL structures and byte strings through memory BIOs, in DER,
 * PEM or S/MIME form. writeCms completes a streaming signature by passing the content through the
 * writer. readCms parses one form and, for S/MIME, hands back the signed part through content.
 */
#include "tools/runtests/smime/cms_io.h"

#include <openssl/pem.h>

namespace smime {

std::string memoryBytes(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  // Returns an empty string when the BIO holds nothing or reports a negative length.
  return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

namespace {

companion::BioPtr memoryReader(const std::string& bytes) {
  // The BIO reads bytes without copying them, so the string must outlive it, as it does in both
  // callers here.
  return companion::BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// PEM under the "PKCS7" label rather than "CMS": openssl smime and PKCS#7
// readers take only that one, and CMS readers take both.
int writePem(BIO* out, CMS_ContentInfo* cms, BIO* data, int flags) {
  companion::BioPtr der(BIO_new(BIO_s_mem()));
  // The DER encoding is made first and then wrapped; the streamed content is signed during this
  // step.
  if (!der || i2d_CMS_bio_stream(der.get(), cms, data, flags) != 1) return 0;
  std::string bytes = memoryBytes(der.get());
  // The header is empty. The comparison turns the byte count into 1 or 0, matching the 1 that the
  // other writers return on success.
  return PEM_write_bio(out, PEM_STRING_PKCS7, "", reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<long>(bytes.size())) > 0;
}

}  // namespace

bool writeCms(CMS_ContentInfo* cms, Form form, const std::string& content, int flags, std::string& out) {
  companion::BioPtr bio(BIO_new(BIO_s_mem()));
  companion::BioPtr data = memoryReader(content);
  if (!bio || !data) return false;
  int written = 0;
  switch (form) {
    case Form::kDer: written = i2d_CMS_bio_stream(bio.get(), cms, data.get(), flags); break;
    case Form::kPem: written = writePem(bio.get(), cms, data.get(), flags); break;
    case Form::kSmime: written = SMIME_write_CMS(bio.get(), cms, data.get(), flags); break;
  }
  // Each of the three writers returns 1 on success; anything else leaves out unchanged.
  if (written != 1) return false;
  out = memoryBytes(bio.get());
  return true;
}

companion::CmsPtr readCms(const std::string& bytes, Form form, companion::BioPtr& content) {
  companion::BioPtr bio = memoryReader(bytes);
  if (!bio) return nullptr;
  switch (form) {
    case Form::kDer: return companion::CmsPtr(d2i_CMS_bio(bio.get(), nullptr));
    case Form::kPem: return companion::CmsPtr(PEM_read_bio_CMS(bio.get(), nullptr, nullptr, nullptr));
    default: {
      BIO* signedPart = nullptr;
      companion::CmsPtr cms(SMIME_read_CMS(bio.get(), &signedPart));
      // content takes ownership of the signed part. It stays null when the message is not
      // multipart.
      content.reset(signedPart);
      return cms;
    }
  }
}

}  // namespace smime
