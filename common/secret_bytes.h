// Bytes that hold a secret (key material, decrypted data, a plain text read
// from a file): wiped when they are dropped. One type for the module, the
// store library and the tools.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <vector>

namespace zud {

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  ~SecretBytes() { wipe(); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  std::vector<unsigned char>& bytes() { return bytes_; }
  const std::vector<unsigned char>& bytes() const { return bytes_; }
  void wipe() {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  }

 private:
  std::vector<unsigned char> bytes_;
};

}  // namespace zud
