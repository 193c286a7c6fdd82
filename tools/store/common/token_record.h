// The texts of a TokenRecord, each up to its NUL (and never past its field).
#pragma once

#include <cstring>
#include <string>

#include "include/kestrune.h"

namespace wexl::store {

inline std::string tokenLabel(const TokenRecord& token) {
  return std::string(token.label, ::strnlen(token.label, sizeof token.label));
}

inline std::string tokenManufacturer(const TokenRecord& token) {
  return std::string(token.manufacturer, ::strnlen(token.manufacturer, sizeof token.manufacturer));
}

}  // namespace wexl::store
