// The PEM key-file reader, as token directories written by other programs,
// or damaged, hand it files: the first byte picks the private-key reader
// (decrypting with the PIN "1234") or the public-key reader; the rest is the
// file. A key that is read can be written again and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/openssl_context.h"
#include "module/store/key_pem.h"

namespace {

int passphrase(char* buffer, int size, int, void*) {
  if (size < 4) return 0;
  std::memcpy(buffer, "1234", 4);
  return 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool opened = zud::osslOpen();
  if (!opened || size == 0) return 0;
  const std::string pem(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    zud::PkeyPtr key = zud::pemDecodePublicKey(pem);
    std::string again;
    if (key && (!zud::pemEncodePublicKey(key.get(), again) || !zud::pemDecodePublicKey(again))) std::abort();
    return 0;
  }
  zud::PkeyPtr key = zud::pemDecodePrivateKey(pem, passphrase, nullptr);
  std::string again;
  // Only an RSA private key is written back (the key files hold nothing else).
  if (key && EVP_PKEY_is_a(key.get(), "RSA") && zud::pemEncodePrivateKey(key.get(), "1234", 4, again) &&
      !zud::pemDecodePrivateKey(again, passphrase, nullptr)) {
    std::abort();
  }
  return 0;
}
