// The one cryptographic operation a session has in progress: signing,
// verification, encryption, decryption or a digest, from its C_*Init to the
// call that ends it.
#pragma once

#include "common/ossl_ptr.h"
#include "include/cryptoki.h"
#include "module/core/mechanism_table.h"
#include "module/core/rsa_ops.h"

namespace zud {

enum class OpKind : unsigned char { none, encrypt, decrypt, sign, verify, digest };

struct Operation {
  OpKind kind = OpKind::none;
  const MechanismRow* mechanism = nullptr;
  MechParams params;
  MdPtr md;   // the message hash, or the PSS or OAEP hash, fetched once at C_*Init
  MdPtr mgf;  // the hash of MGF1
  CK_OBJECT_HANDLE key = 0;
  MdCtxPtr running;        // the running digest of hash-and-sign and digest mechanisms
  bool multiPart = false;  // an update has run: the single-part call is refused
  bool busy = false;       // its work runs outside the module lock

  // How the RSA work of this operation pads.
  RsaPadding padding() const {
    RsaPadding padding;
    padding.scheme = mechanism->scheme;
    padding.md = md.get();
    padding.mgf = mgf.get();
    padding.saltLength = static_cast<int>(params.saltLength);
    padding.label = &params.label;
    return padding;
  }
};

}  // namespace zud
