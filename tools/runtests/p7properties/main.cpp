// WexlGetP7Properties -infile F -outfile G: reads a signature in DER, PEM or
// S/MIME form and writes its properties, one "name=value" line each: the
// form, the content types, whether the content is detached, the digest
// algorithms, the number of signers and each signer's issuer, serial
// number, subject and signing time.
#include <openssl/pem.h>

#include <fstream>
#include <sstream>

#include "tools/runtests/common/exit_codes.h"
#include "tools/runtests/common/options.h"
#include "tools/runtests/common/ossl_owners.h"
#include "tools/runtests/p7properties/properties.h"
#include "tools/runtests/p7properties/signature_form.h"

namespace {

using namespace companion;
using p7properties::SignatureForm;

constexpr int kNotReadable = 3;
constexpr int kNotSignedData = 4;
constexpr int kOutputUnwritable = 6;

Pkcs7Ptr readSignature(const std::string& content, SignatureForm form) {
  BioPtr bio(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  if (!bio) return nullptr;
  switch (form) {
    case SignatureForm::kDer: return Pkcs7Ptr(d2i_PKCS7_bio(bio.get(), nullptr));
    case SignatureForm::kPem: return Pkcs7Ptr(PEM_read_bio_PKCS7(bio.get(), nullptr, nullptr, nullptr));
    default: {
      BIO* content_ = nullptr;
      Pkcs7Ptr p7(SMIME_read_PKCS7(bio.get(), &content_));
      BIO_free(content_);
      return p7;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> inFile, outFile;
  const Option options[] = {{"-infile", &inFile, nullptr}, {"-outfile", &outFile, nullptr}};
  if (!parseOptions(argc, argv, options) || !inFile || !outFile) return kBadCommandLine;

  std::ifstream in(*inFile, std::ios::binary);
  if (!in) return kFileUnreadable;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return kFileUnreadable;

  SignatureForm form = p7properties::detectForm(content.str());
  Pkcs7Ptr p7 = readSignature(content.str(), form);
  if (!p7) return kNotReadable;
  std::string properties = p7properties::describeSignedData(p7.get());
  if (properties.empty()) return kNotSignedData;

  std::ofstream out(*outFile, std::ios::binary | std::ios::trunc);
  out << "Form=" << p7properties::formName(form) << "\n" << properties;
  out.close();
  if (!out) return kOutputUnwritable;
  return kDone;
}
