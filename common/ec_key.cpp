/*
 * Converts elliptic-curve keys between OpenSSL EVP_PKEY objects and the byte encodings Cryptoki
 * uses for curve parameters, public points and private values, for the curves listed by ecCurves.
 * Keys are built through fromParams. It feeds a group name, an uncompressed point and optionally
 * the private scalar to EVP_PKEY_fromdata in osslLibCtx(), then runs a public-key check, so each
 * key it returns has passed that check. Curve lookups return pointers into the static table of
 * ecCurves.
 */
#include "common/ec_key.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/param_build.h>

#include <cstring>

#include "common/openssl_context.h"

namespace zud {
namespace {

// The DER length octets of `length`.
void appendDerLength(std::vector<unsigned char>& out, std::size_t length) {
  // Lengths below 0x80 take one octet; below 0x100 they take 0x81 and one octet; otherwise 0x82
  // and two. For example, the 133-byte P-521 point gives 0x81 0x85.
  if (length < 0x80) {
    out.push_back(static_cast<unsigned char>(length));
  } else if (length < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<unsigned char>(length));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<unsigned char>(length >> 8));
    out.push_back(static_cast<unsigned char>(length));
  }
}

// The length of an uncompressed point on `curve`: 1 + 2 * field bytes.
std::size_t pointLength(const EcCurve& curve) { return 1 + 2 * ((curve.bits + 7) / 8); }

// Null on any OpenSSL failure; with a null privateValue the key is built as a public key only.
PkeyPtr fromParams(const char* groupName, const std::vector<unsigned char>& point, const BIGNUM* privateValue) {
  ParamBldPtr build(OSSL_PARAM_BLD_new());
  if (!build || !OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, groupName, 0) ||
      !OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) ||
      (privateValue && !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, privateValue))) {
    return nullptr;
  }
  ParamsPtr params(OSSL_PARAM_BLD_to_param(build.get()));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(osslLibCtx(), "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, privateValue ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
    return nullptr;
  }
  PkeyPtr key(raw);
  // fromdata takes the point as given; only a check proves it on the curve.
  PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(osslLibCtx(), key.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return key;
}

}  // namespace

const std::vector<EcCurve>& ecCurves() {
  // Built once on first call; the pointers returned by ecCurveOfParams and ecCurveOfKey point into
  // this vector.
  static const std::vector<EcCurve> curves = {
      {"P-256", {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07}, 256},
      {"P-384", {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x22}, 384},
      {"P-521", {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x23}, 521},
  };
  return curves;
}

const EcCurve* ecCurveOfParams(const unsigned char* params, std::size_t length) {
  if (!params) return nullptr;
  for (const EcCurve& curve : ecCurves()) {
    // The length must match as well, so a prefix of an OID, or one with extra trailing bytes,
    // matches nothing.
    if (curve.oid.size() == length && std::memcmp(curve.oid.data(), params, length) == 0) return &curve;
  }
  return nullptr;
}

const EcCurve* ecCurveOfKey(const EVP_PKEY* key) {
  // A group name of 64 bytes or more does not fit, so the get fails and the key is given no curve.
  char name[64] = {};
  if (!key || !EVP_PKEY_is_a(key, "EC") ||
      !EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, nullptr)) {
    return nullptr;
  }
  const int nid = OBJ_txt2nid(name);  // "prime256v1" and "P-256" both name it
  for (const EcCurve& curve : ecCurves()) {
    // Compares by NID, so whichever alias the key's group carries, it matches the NIST name in the
    // table.
    if (EC_curve_nist2nid(curve.name) == nid) return &curve;
  }
  return nullptr;
}

PkeyPtr ecGenerate(const EcCurve& curve) {
  return PkeyPtr(EVP_PKEY_Q_keygen(osslLibCtx(), nullptr, "EC", curve.name));
}

std::vector<unsigned char> ecPublicPoint(const EVP_PKEY* key) {
  const EcCurve* curve = ecCurveOfKey(key);
  if (!curve) return {};
  // Sized to the uncompressed length, for example 65 bytes for P-256. The get must fill exactly
  // that many bytes and begin with the 0x04 prefix.
  std::vector<unsigned char> point(pointLength(*curve));
  std::size_t length = 0;
  // The stored form may be compressed; the encoded form is always uncompressed.
  if (!EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(), point.size(),
                                       &length) ||
      length != point.size() || point[0] != 0x04) {
    return {};
  }
  return point;
}

std::vector<unsigned char> ecPointOctetString(const EVP_PKEY* key) {
  std::vector<unsigned char> point = ecPublicPoint(key);
  if (point.empty()) return {};
  // Here 0x04 is the DER OCTET STRING tag. For P-256 the result is 04 41 followed by the 65-byte
  // point, 67 bytes in all.
  std::vector<unsigned char> der{0x04};
  appendDerLength(der, point.size());
  der.insert(der.end(), point.begin(), point.end());
  return der;
}

std::vector<unsigned char> ecPointFromAttribute(const EcCurve& curve, const unsigned char* value,
                                                std::size_t length) {
  if (!value || length == 0) return {};
  const std::size_t n = pointLength(curve);
  // The bare uncompressed point.
  if (length == n && value[0] == 0x04) return std::vector<unsigned char>(value, value + length);
  // The DER OCTET STRING around it.
  std::vector<unsigned char> header{0x04};
  // The header the wrapped form must begin with. For P-256 it is 04 41, so the value must be 67
  // bytes long with the point's own 0x04 at offset 2.
  appendDerLength(header, n);
  if (length == header.size() + n && std::memcmp(value, header.data(), header.size()) == 0 &&
      value[header.size()] == 0x04) {
    return std::vector<unsigned char>(value + header.size(), value + length);
  }
  return {};
}

PkeyPtr ecPublicFromPoint(const EcCurve& curve, const std::vector<unsigned char>& point) {
  // Only the uncompressed length is accepted; fromParams then checks the point.
  if (point.size() != pointLength(curve)) return nullptr;
  return fromParams(curve.name, point, nullptr);
}

PkeyPtr ecPrivateFromValue(const EcCurve& curve, const unsigned char* value, std::size_t length) {
  BignumPtr d(BN_bin2bn(value, static_cast<int>(length), nullptr));
  EcGroupPtr group(EC_GROUP_new_by_curve_name_ex(osslLibCtx(), nullptr, EC_curve_nist2nid(curve.name)));
  // d must lie in 1..order-1. BN_bin2bn reads the value as big-endian, so leading zero bytes are
  // accepted.
  if (!d || !group || BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0) return nullptr;
  EcPointPtr q(EC_POINT_new(group.get()));
  // The public point is d times the generator, computed here because fromParams needs a point to
  // go with the private value.
  if (!q || !EC_POINT_mul(group.get(), q.get(), d.get(), nullptr, nullptr, nullptr)) return nullptr;
  std::vector<unsigned char> point(pointLength(curve));
  if (EC_POINT_point2oct(group.get(), q.get(), POINT_CONVERSION_UNCOMPRESSED, point.data(), point.size(), nullptr) !=
      point.size()) {
    return nullptr;
  }
  PkeyPtr key = fromParams(curve.name, point, d.get());
  // The local d is wiped before its owner frees it.
  BN_clear(d.get());
  return key;
}

std::vector<unsigned char> ecPrivateValue(const EVP_PKEY* key) {
  const EcCurve* curve = ecCurveOfKey(key);
  BIGNUM* raw = nullptr;
  if (!curve || !EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &raw)) return {};
  BignumPtr d(raw);
  std::vector<unsigned char> value((curve->bits + 7) / 8);
  // Left-padded with zeros to the field length, for example 66 bytes for P-521. A d longer than
  // that makes BN_bn2binpad fail and the result empty.
  if (BN_bn2binpad(d.get(), value.data(), static_cast<int>(value.size())) < 0) return {};
  BN_clear(d.get());
  return value;
}

}  // namespace zud
