// The in-memory form of a token object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "include/cryptoki.h"

namespace zud {

// Object types of the index entries.
enum : std::int32_t {
  objTypeCertificate = 1,        // written by other store writers
  objTypeCertificateIssued = 2,  // issuer name differs from the subject name
  objTypeCertificateSelf = 3,    // self-issued
  objTypePublicKey = 4,
  objTypePrivateKey = 5,
  objTypeData = 6,
};

// Types 1 to 3 are all X.509 certificates.
inline bool isCertificate(std::int32_t type) {
  return type == objTypeCertificate || type == objTypeCertificateIssued || type == objTypeCertificateSelf;
}

constexpr std::size_t mnemonicSize = 9;    // 8 hex digits and a terminator
constexpr std::size_t directorySize = 257;  // token directory, terminator included

// One index entry. The buffers are owned by the record and go with it;
// their sizes are the comment and subject lengths.
struct IndexRecord {
  std::int32_t type = 0;
  char mnemonic[mnemonicSize] = {};
  std::vector<unsigned char> comment;  // the object descriptor (may be empty)
  std::vector<unsigned char> subject;
  std::string issuer;
  // The algorithm of a key (types 4 and 5): CKK_EC for the keys listed in
  // the elliptic-curve key indexes, CKK_RSA for all others. Not a line of
  // the entry: the index a key is listed in says it.
  CK_KEY_TYPE keyType = CKK_RSA;

  std::uint32_t commentLength() const { return static_cast<std::uint32_t>(comment.size()); }
  std::uint32_t subjectLength() const { return static_cast<std::uint32_t>(subject.size()); }
};

// One object: its index entry, the directory of its file and its handle.
struct ObjectRecord : IndexRecord {
  char directory[directorySize] = {};  // ends with a separator
  CK_OBJECT_HANDLE handle = 0;
};

// The next object handle. Handles start at 1 when the module is loaded and
// are never reused while it stays loaded, across C_Finalize too.
CK_OBJECT_HANDLE getNewHandle();

}  // namespace zud
