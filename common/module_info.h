// The CK_INFO of a library of this project: Cryptoki 2.0, the maker, no
// flags, the library's description and version 2.0.
#pragma once

#include "common/fixed_string.h"
#include "include/cryptoki.h"

namespace zud {

inline void ckFillInfo(CK_INFO& info, const char* libraryDescription) {
  info.cryptokiVersion = {2, 0};
  copyPadded(info.manufacturerID, sizeof info.manufacturerID, "Dorvane S.p.A.");
  info.flags = 0;
  copyPadded(info.libraryDescription, sizeof info.libraryDescription, libraryDescription);
  info.libraryVersion = {2, 0};
}

}  // namespace zud
