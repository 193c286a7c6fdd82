#include "tools/runtests/driver/certificate_walk.h"

#include "common/safe_file.h"

#include "tools/runtests/driver/data_files.h"
#include "tools/runtests/driver/line_reader.h"
#include "tools/runtests/driver/line_value.h"

namespace runtests {

namespace {

// Creates the certificate id file anew with the piece as read; it holds a
// key id, so it is its owner's only.
bool writeCertificateIdFile(const std::string& path, const std::string& piece) {
  return zud::safeWriteWhole(path, piece, 0600);
}

}  // namespace

int walkCertificates(RunContext& context, CaLines caLines, const CertificateStep& step) {
  LineReader keyIdList(context.data(kKeyIdList));
  if (!keyIdList.isOpen()) return kListNotOpened;
  std::string line;
  while (keyIdList.next(line)) {
    std::string type;
    if (caLines == CaLines::kSkip && lineValue(line, "CERTTYPE", type) && type == "ca") continue;
    std::string listPath;
    if (!lineValue(line, "FILEPATH", listPath)) continue;
    LineReader certificateList(listPath);
    if (!certificateList.isOpen()) return kListNotOpened;
    std::string certificate;
    while (certificateList.next(certificate)) {
      if (!writeCertificateIdFile(context.data(kCertIdFile), certificate)) return kListNotOpened;
      if (!step(context)) return kToolNotStarted;
    }
  }
  return kRunComplete;
}

}  // namespace runtests
