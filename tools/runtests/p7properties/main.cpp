// WexlGetP7Properties -infile F -outfile G: reads a signature in DER, PEM or
// S/MIME form and writes its properties, one "name=value" line each: the
// form, the content types, whether the content is detached, the digest
// algorithms, the number of signers and each signer's issuer, serial number,
// subject and signing time. Silent on standard output (a failure says why on
// standard error). Exit codes: 0 written, 1 bad command line, 2 the input
// cannot be read, 3 it is no signature in any of the three forms, 4 it is not
// a SignedData, 6 the output cannot be written.
#include <openssl/pem.h>

#include "tools/runtests/common/file_bytes.h"
#include "tools/runtests/common/ossl_owners.h"
#include "tools/runtests/p7properties/properties.h"
#include "tools/runtests/p7properties/signature_form.h"
#include "tools/store/common/arguments.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/failure.h"
#include "tools/store/common/output_file.h"
#include "tools/store/common/tool_main.h"

namespace {

using namespace wexl::store;
using companion::BioPtr;
using companion::Pkcs7Ptr;
using p7properties::SignatureForm;

constexpr int kNotReadable = 3;        // not a signature in DER, PEM or S/MIME form
constexpr int kNotSignedData = 4;      // a PKCS#7 structure, but no SignedData
constexpr int kOutputUnwritable = 6;   // the output file cannot be written

// PEM under any label: "PKCS7" as openssl smime writes it, "CMS" as
// openssl cms does.
Pkcs7Ptr readPem(BIO* bio) {
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* der = nullptr;
  long length = 0;
  if (PEM_read_bio(bio, &name, &header, &der, &length) != 1) return nullptr;
  const unsigned char* p = der;
  Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, length));
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(der);
  return p7;
}

Pkcs7Ptr readSignature(const std::string& content, SignatureForm form) {
  BioPtr bio(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  if (!bio) return nullptr;
  switch (form) {
    case SignatureForm::kDer: return Pkcs7Ptr(d2i_PKCS7_bio(bio.get(), nullptr));
    case SignatureForm::kPem: return readPem(bio.get());
    default: {
      BIO* signedPart = nullptr;
      Pkcs7Ptr p7(SMIME_read_PKCS7(bio.get(), &signedPart));
      BioPtr owner(signedPart);
      return p7;
    }
  }
}

int reportProperties(int argc, const char* const* argv) {
  OptionValue inFile, outFile;
  if (auto done = parseArguments(argc, argv,
                                 {"WexlGetP7Properties", "Writes the properties of a signature file, one per line."},
                                 {valueOption("-infile", inFile, "FILE", "the signature (DER, PEM or S/MIME)"),
                                  valueOption("-outfile", outFile, "FILE", "the properties file to write")}))
    return *done;
  if (int code =
          checkRequired({{inFile.has_value(), "-infile"}, {outFile.has_value(), "-outfile"}}, Messages::silent()))
    return code;

  std::string content;
  if (!companion::readFileBytes(*inFile, content)) {
    reportFailure("cannot read %s", inFile->c_str());
    return exitFile;
  }
  SignatureForm form = p7properties::detectForm(content);
  Pkcs7Ptr p7 = readSignature(content, form);
  if (!p7) {
    reportFailure("%s is no signature in DER, PEM or S/MIME form", inFile->c_str());
    return kNotReadable;
  }
  std::string properties = p7properties::describeSignedData(p7.get());
  if (properties.empty()) {
    reportFailure("%s holds no SignedData", inFile->c_str());
    return kNotSignedData;
  }

  const std::string report = std::string("Form=") + p7properties::formName(form) + "\n" + properties;
  if (writeOutputFile(*outFile, report, publicOutputMode) != exitDone) {
    reportFailure("cannot write %s", outFile->c_str());
    return kOutputUnwritable;
  }
  return exitDone;
}

}  // namespace

int main(int argc, char** argv) { return wexl::store::runTool(reportProperties, argc, argv); }
