// Owner of a library loaded with dlopen: the library is unloaded with it.
#pragma once

#include <dlfcn.h>

#include <utility>

namespace zud {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  // Loads `path` with every symbol bound at once and kept private to it.
  explicit SharedLibrary(const char* path) : handle_(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~SharedLibrary() { reset(); }
  SharedLibrary(SharedLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  SharedLibrary& operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }

  // The address of an exported symbol, or null.
  void* symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

  void reset() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
  }

 private:
  void* handle_ = nullptr;
};

}  // namespace zud
