// Key material and decrypted data in memory: wiped when dropped.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <vector>

namespace zud {

struct SecretBytes {
  std::vector<unsigned char> bytes;
  explicit SecretBytes(std::size_t n) : bytes(n) {}
  ~SecretBytes() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
};

}  // namespace zud
