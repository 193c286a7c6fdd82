/*
 * Checks a CMS signature read from -in and writes the verified content to -out when it is asked
 * for. It reads the input and any detached content, decodes the CMS in the -inform form, and loads
 * the system's default trusted certificates. It then runs CMS_verify with flags from -noverify and
 * -binary. The first failing step ends the run with its own exit code.
 */
#include "tools/runtests/smime/verify.h"

#include "tools/runtests/common/file_bytes.h"
#include "tools/runtests/smime/cms_io.h"
#include "tools/runtests/smime/smime_exit.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/id_files.h"

namespace smime {

int verifySignature(const SmimeOptions& o) {
  using namespace wexl::store;
  using companion::BioPtr;
  using companion::CmsPtr;
  using companion::X509StorePtr;

  std::string input, content;
  // -in is always set here, because the option parser requires it for verification.
  if (!companion::readFileBytes(*o.in, input)) return exitFile;
  if (o.content && !companion::readFileBytes(*o.content, content)) return exitFile;

  BioPtr signedPart;
  CmsPtr cms = readCms(input, o.inForm, signedPart);
  if (!cms) return kInputUnreadable;
  BioPtr detached;
  if (o.content) detached.reset(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  // With -content, the detached bytes are the signed data; otherwise the part that readCms
  // returned through signedPart is used.
  BIO* data = o.content ? detached.get() : signedPart.get();

  X509StorePtr trusted(X509_STORE_new());
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!trusted || !out || (o.content && !detached)) return exitNoMemory;
  // With -noverify no trusted certificates are loaded, because the signer's chain is not checked.
  if (!o.noVerify && !X509_STORE_set_default_paths(trusted.get())) return exitNoMemory;
  int flags = (o.noVerify ? CMS_NO_SIGNER_CERT_VERIFY : 0) | (o.binary ? CMS_BINARY : 0);
  if (CMS_verify(cms.get(), nullptr, trusted.get(), data, out.get(), flags) != 1) return kVerifyFailed;
  if (o.out && writeWholeFile(*o.out, bufferOf(memoryBytes(out.get()))) != exitDone) return kOutputUnwritable;
  return exitDone;
}

}  // namespace smime
