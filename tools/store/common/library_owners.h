// Owners of what the store library hands out: each frees its object with the
// library's own free function when it goes. A tool declares its owners in the
// order it takes the objects, so they are freed in the reverse order.
#pragma once

#include <memory>

#include "include/kestrune.h"

namespace wexl::store {

template <auto Free>
struct LibraryDeleter {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};

using PrivateKeyPtr = std::unique_ptr<KeyObject, LibraryDeleter<privateKeyFree>>;
using PublicKeyPtr = std::unique_ptr<KeyObject, LibraryDeleter<publicKeyFree>>;
using CertListPtr = std::unique_ptr<CertList, LibraryDeleter<certListFree>>;

// Hands an owner to a library call as its out pointer: the object the call
// gives is owned from the end of the call's full expression on (as C++23's
// std::out_ptr), e.g. `privateKeyFind(context, &id, outPtr(key))`.
template <typename Owner>
class OutPtr {
 public:
  explicit OutPtr(Owner& owner) : owner_(owner) {}
  ~OutPtr() { owner_.reset(raw_); }
  OutPtr(const OutPtr&) = delete;
  OutPtr& operator=(const OutPtr&) = delete;
  operator typename Owner::pointer*() { return &raw_; }

 private:
  Owner& owner_;
  typename Owner::pointer raw_ = nullptr;
};

template <typename Owner>
OutPtr<Owner> outPtr(Owner& owner) {
  return OutPtr<Owner>(owner);
}

// A buffer the library fills (certificateEncrypt), freed with bufferFree.
class LibraryBuffer {
 public:
  LibraryBuffer() = default;
  ~LibraryBuffer() { bufferFree(&buffer_); }
  LibraryBuffer(const LibraryBuffer&) = delete;
  LibraryBuffer& operator=(const LibraryBuffer&) = delete;

  ByteBuffer* get() { return &buffer_; }
  const ByteBuffer& operator*() const { return buffer_; }

 private:
  ByteBuffer buffer_{nullptr, 0};
};

}  // namespace wexl::store
