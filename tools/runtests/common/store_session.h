// The store and a token opened on it, as the store tools open them: each
// owner undoes its step when it goes, so declared in this order they close
// the session, free the context and close the store.
#pragma once

#include <string>

#include "include/kestrune.h"

namespace companion {

class OpenStore {
 public:
  OpenStore() = default;
  ~OpenStore();
  OpenStore(const OpenStore&) = delete;
  OpenStore& operator=(const OpenStore&) = delete;

  // Opens the store on its default module, or on the module at modulePath.
  int open(const std::string& modulePath = "");

 private:
  bool open_ = false;
};

class OpenToken {
 public:
  OpenToken() = default;
  ~OpenToken();
  OpenToken(const OpenToken&) = delete;
  OpenToken& operator=(const OpenToken&) = delete;

  // Opens the token with that label, which must be in exactly one slot
  // (kSlotCount otherwise), and logs in when a PIN is given.
  int open(const std::string& tokenId, const std::string* pin);

  TokenContext* context() const { return context_; }
  TokenSession* session() const { return context_ ? context_->session : nullptr; }

 private:
  TokenContext* context_ = nullptr;
};

// A buffer the library filled, freed with bufferFree.
class LibraryBuffer {
 public:
  LibraryBuffer() = default;
  ~LibraryBuffer() { bufferFree(&buffer_); }
  LibraryBuffer(const LibraryBuffer&) = delete;
  LibraryBuffer& operator=(const LibraryBuffer&) = delete;
  ByteBuffer* get() { return &buffer_; }
  const unsigned char* data() const { return buffer_.data; }
  std::size_t size() const { return buffer_.length; }

 private:
  ByteBuffer buffer_{nullptr, 0};
};

// A ByteBuffer that views the bytes of a string (the library does not change its input).
inline ByteBuffer viewBuffer(const std::string& bytes) {
  return ByteBuffer{reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size()};
}

}  // namespace companion
