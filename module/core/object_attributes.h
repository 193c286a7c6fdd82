// Attribute reading through the interface, and the sources that every
// reader of object attributes (reading, search, signing) takes the
// certificate, keys and data of an object from.
#pragma once

#include "include/cryptoki.h"
#include "module/core/sessions.h"
#include "module/store/attribute_read.h"
#include "module/store/object_record.h"

namespace zud {

// The sources of `object` as `session` reaches them: certificates and
// public keys from the module cache (read from their files when absent),
// the private key from the cache under the session's PIN (not at hand
// before login: CKR_USER_NOT_LOGGED_IN), data read from the data file on
// every call. The sources hold references to both arguments.
AttributeSources attrSourcesFor(SessionEntry& session, const ObjectRecord& object);

// The work behind C_GetAttributeValue.
CK_RV objGetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                           CK_ULONG ulCount);

}  // namespace zud
