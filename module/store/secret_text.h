// A text that is wiped when dropped: the PEM of a key, a PIN.
#pragma once

#include <openssl/crypto.h>

#include <string>

namespace zud {

struct SecretText {
  std::string text;
  SecretText() = default;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() {
    if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
  }
};

}  // namespace zud
