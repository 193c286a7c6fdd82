#include "tools/runtests/driver/certificate_walk.h"

#include <cstdio>
#include <memory>

#include "tools/runtests/driver/data_files.h"
#include "tools/runtests/driver/line_reader.h"
#include "tools/runtests/driver/line_value.h"

namespace runtests {

namespace {

// Creates the certificate id file anew with the piece as read.
bool writeCertificateIdFile(const std::string& path, const std::string& piece) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) return false;
  bool written = std::fwrite(piece.data(), 1, piece.size(), file.get()) == piece.size();
  return std::fclose(file.release()) == 0 && written;
}

}  // namespace

int walkCertificates(RunContext& context, CaLines caLines, const CertificateStep& step) {
  LineReader keyIdList(context.data(kKeyIdList));
  if (!keyIdList.isOpen()) return kListNotOpened;
  std::string line;
  while (keyIdList.next(line)) {
    std::string type;
    if (caLines == CaLines::kSkip && lineValue(line, "CERTTYPE=", type) && type == "ca") continue;
    std::string listPath;
    if (!lineValue(line, "FILEPATH=", listPath)) continue;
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
