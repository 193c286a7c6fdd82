// Elliptic-curve keys: the curves the token offers and the encodings that
// Cryptoki uses for them, in the module's library context.
//
// CKA_EC_PARAMS is the DER OBJECT IDENTIFIER of the named curve; CKA_EC_POINT
// is the uncompressed point (04 || x || y) wrapped in a DER OCTET STRING.
#pragma once

#include <cstddef>
#include <vector>

#include "common/ossl_ptr.h"

namespace zud {

struct EcCurve {
  const char* name;  // OpenSSL's group name
  std::vector<unsigned char> oid;  // DER OBJECT IDENTIFIER
  unsigned bits;     // size of the order: the key size Cryptoki reports
};

// P-256, P-384 and P-521.
const std::vector<EcCurve>& ecCurves();

// The curve whose DER OID `params` is exactly; null for any other value.
const EcCurve* ecCurveOfParams(const unsigned char* params, std::size_t length);
// The curve of an EC key; null when it is not one of ecCurves().
const EcCurve* ecCurveOfKey(const EVP_PKEY* key);

// A new key pair on the curve; null when OpenSSL fails.
PkeyPtr ecGenerate(const EcCurve& curve);

// The uncompressed public point (04 || x || y); empty on failure.
std::vector<unsigned char> ecPublicPoint(const EVP_PKEY* key);
// The point as CKA_EC_POINT gives it: a DER OCTET STRING around it.
std::vector<unsigned char> ecPointOctetString(const EVP_PKEY* key);
// The point on `curve` of a CKA_EC_POINT value: the DER OCTET STRING, or
// the bare uncompressed point that some clients send. Empty when the value
// is neither.
std::vector<unsigned char> ecPointFromAttribute(const EcCurve& curve, const unsigned char* value,
                                                std::size_t length);

// Keys from a curve and a point (public) or the private value (private, its
// point computed from it); null when the values are not a key of the curve.
PkeyPtr ecPublicFromPoint(const EcCurve& curve, const std::vector<unsigned char>& point);
PkeyPtr ecPrivateFromValue(const EcCurve& curve, const unsigned char* value, std::size_t length);

// The private value d, big-endian, as long as the order; empty on failure.
std::vector<unsigned char> ecPrivateValue(const EVP_PKEY* key);

}  // namespace zud
