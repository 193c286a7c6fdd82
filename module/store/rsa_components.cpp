/*
 * Builds OpenSSL RSA keys from the big-endian attribute values of a creation template. Both public
 * functions pass pairs of a parameter name and a template attribute to keyFrom. keyFrom turns each
 * attribute into a secure, constant-time bignum and pushes it into a parameter builder. The "RSA"
 * context of the module's library context then imports the parameters with the chosen selection. A
 * missing component or any failing step gives a null key.
 */
#include "module/store/rsa_components.h"

#include <openssl/core_names.h>

#include <utility>
#include <vector>

#include "common/openssl_context.h"

namespace zud {
namespace {

using Component = std::pair<const char*, const CK_ATTRIBUTE*>;

// The key of `selection` built from `components`, each read as an unsigned
// big-endian number. The numbers are wiped when freed.
PkeyPtr keyFrom(const std::vector<Component>& components, int selection) {
  ParamBldPtr builder(OSSL_PARAM_BLD_new());
  if (!builder) return nullptr;
  std::vector<BignumPtr> numbers;
  for (const Component& c : components) {
    // An absent attribute or value makes the whole key null, so a private key needs all eight
    // components.
    if (!c.second || !c.second->pValue) return nullptr;
    BignumPtr number(BN_secure_new());
    // Reads ulValueLen bytes as an unsigned big-endian number: the bytes 01 00 01 give 65537.
    if (!number || !BN_bin2bn(static_cast<const unsigned char*>(c.second->pValue),
                              static_cast<int>(c.second->ulValueLen), number.get())) {
      return nullptr;
    }
    BN_set_flags(number.get(), BN_FLG_CONSTTIME);
    if (!OSSL_PARAM_BLD_push_BN(builder.get(), c.first, number.get())) return nullptr;
    // The builder refers to the BIGNUM without copying it until OSSL_PARAM_BLD_to_param, so each
    // number is kept alive here until then.
    numbers.push_back(std::move(number));
  }
  ParamsPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
  PkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(osslLibCtx(), "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
      EVP_PKEY_fromdata(context.get(), &key, selection, params.get()) <= 0) {
    return nullptr;
  }
  return PkeyPtr(key);
}

}  // namespace

PkeyPtr rsaPublicFromTemplate(const CreateTemplate& entries) {
  return keyFrom({{OSSL_PKEY_PARAM_RSA_N, entries.modulus}, {OSSL_PKEY_PARAM_RSA_E, entries.publicExponent}},
                 EVP_PKEY_PUBLIC_KEY);
}

PkeyPtr rsaPrivateFromTemplate(const CreateTemplate& entries) {
  return keyFrom({{OSSL_PKEY_PARAM_RSA_N, entries.modulus},
                  {OSSL_PKEY_PARAM_RSA_E, entries.publicExponent},
                  {OSSL_PKEY_PARAM_RSA_D, entries.privateExponent},
                  {OSSL_PKEY_PARAM_RSA_FACTOR1, entries.prime1},
                  {OSSL_PKEY_PARAM_RSA_FACTOR2, entries.prime2},
                  {OSSL_PKEY_PARAM_RSA_EXPONENT1, entries.exponent1},
                  {OSSL_PKEY_PARAM_RSA_EXPONENT2, entries.exponent2},
                  {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, entries.coefficient}},
                 EVP_PKEY_KEYPAIR);
}

}  // namespace zud
