// Owners for the OpenSSL objects of the companions, beside the module's.
#pragma once

#include <openssl/pem.h>  // before cms.h, which declares its PEM functions with pem.h's macros
#include <openssl/cms.h>
#include <openssl/pkcs7.h>
#include <openssl/x509_vfy.h>

#include "common/ossl_ptr.h"

namespace companion {

using zud::BignumPtr;
using zud::BioPtr;
using zud::PkeyPtr;
using zud::X509Ptr;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, zud::OsslDeleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, zud::OsslDeleter<PKCS7, PKCS7_free>>;
using X509StorePtr = std::unique_ptr<X509_STORE, zud::OsslDeleter<X509_STORE, X509_STORE_free>>;
using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, zud::OsslDeleter<X509_STORE_CTX, X509_STORE_CTX_free>>;

}  // namespace companion
