// The Cryptoki object calls the operations share: searching (ids compared
// exactly), reading attributes, creating and destroying.
#pragma once

#include <vector>

#include "include/cryptoki.h"
#include "kestrune/buffers.h"
#include "kestrune/store.h"

namespace kestrune {

// The objects that match the template, in the module's order.
CK_RV objFind(const TokenSession& session, std::vector<CK_ATTRIBUTE> search, std::vector<CK_OBJECT_HANDLE>& found);

// The objects of a class whose CKA_ID equals `id` byte for byte. Modules
// may match ids by prefix (zudP11 does), so each hit's id is read back and
// compared.
CK_RV objFindById(const TokenSession& session, CK_OBJECT_CLASS objectClass, const Bytes& id,
                  std::vector<CK_OBJECT_HANDLE>& found);

// The value of one attribute. CKR_ATTRIBUTE_SENSITIVE when the module will
// not give it out.
CK_RV objAttribute(const TokenSession& session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, Bytes& value);

// A secret attribute (key components), wiped when dropped.
CK_RV objSecretAttribute(const TokenSession& session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                         SecretBytes& value);

CK_RV objCreate(const TokenSession& session, std::vector<CK_ATTRIBUTE> attributes, CK_OBJECT_HANDLE& object);
CK_RV objDestroy(const TokenSession& session, CK_OBJECT_HANDLE object);

// Template entries pointing at the caller's values (which must outlive the call).
CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, const void* value, std::size_t length);
CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, const Bytes& value);
CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, const std::string& value);
CK_ATTRIBUTE attrUlong(CK_ATTRIBUTE_TYPE type, const CK_ULONG& value);
CK_ATTRIBUTE attrBool(CK_ATTRIBUTE_TYPE type, bool value);

}  // namespace kestrune
