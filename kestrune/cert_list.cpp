// Certificate lists: the certificates of a token by kind (user, people,
// ca), or every authority of the token.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <set>
#include <vector>

#include "kestrune/certificates.h"
#include "kestrune/errors.h"
#include "kestrune/objects.h"
#include "kestrune/x509_util.h"

namespace kestrune {
namespace {

// Which certificates a list takes.
enum class Selection { user, people, ca, authorities };

void entriesDrop(CertList* list) {
  for (int32_t i = 0; i < list->count; ++i) {
    CertListEntry& entry = list->entries[i];
    std::free(entry.label);
    std::free(entry.id);
    delete entry.certificate;
  }
  std::free(list->entries);
  list->entries = nullptr;
  list->count = 0;
}

// One list entry; false when no memory is left (the entry is then empty).
bool entryMake(CertListEntry& entry, TokenSession* session, CK_OBJECT_HANDLE object, const Bytes& label,
               const Bytes& id) {
  ByteBuffer labelCopy{}, idCopy{};
  auto* certificate = new (std::nothrow) Certificate{session, object};
  if (!certificate || !bufferAssign(labelCopy, label) || !bufferAssign(idCopy, id)) {
    delete certificate;
    std::free(labelCopy.data);
    std::free(idCopy.data);
    return false;
  }
  entry.label = reinterpret_cast<char*>(labelCopy.data);
  entry.labelLength = labelCopy.length;
  entry.id = idCopy.data;
  entry.idLength = idCopy.length;
  entry.certificate = certificate;
  entry.token = &session->record;
  return true;
}

// The ids of the token's private keys, found in one search. A search or a
// key whose id cannot be read leaves keys out, as a search per certificate
// would.
std::set<Bytes> privateKeyIds(const TokenSession& session) {
  std::set<Bytes> ids;
  std::vector<CK_OBJECT_HANDLE> keys;
  const CK_ULONG keyClass = CKO_PRIVATE_KEY;
  if (objFind(session, {attrUlong(CKA_CLASS, keyClass)}, keys) != CKR_OK) return ids;
  for (CK_OBJECT_HANDLE key : keys) {
    Bytes id;
    if (objAttribute(session, key, CKA_ID, id) == CKR_OK && !id.empty()) ids.insert(std::move(id));
  }
  return ids;
}

// The kind of a certificate: user when a private key with its id is in the
// token, else ca when it is an authority, else people.
Selection kindOf(const std::set<Bytes>& keyIds, X509* certificate, const Bytes& id) {
  if (!id.empty() && keyIds.count(id) != 0) return Selection::user;
  return x509IsAuthority(certificate) ? Selection::ca : Selection::people;
}

bool selected(Selection wanted, const std::set<Bytes>& keyIds, X509* certificate, const Bytes& id) {
  if (wanted == Selection::authorities) return x509IsAuthority(certificate);
  return kindOf(keyIds, certificate, id) == wanted;
}

int fillWork(TokenContext* context, Selection wanted, CertList* list) {
  TokenSession* session = context->session;
  if (!sessionKnown(session)) return KESTRUNE_E_SESSION;
  entriesDrop(list);
  std::vector<CK_OBJECT_HANDLE> objects;
  const CK_ULONG objectClass = CKO_CERTIFICATE;
  CK_RV rv = objFind(*session, {attrUlong(CKA_CLASS, objectClass)}, objects);
  if (rv != CKR_OK) return kesCode(rv);
  // The keys are looked up once for the whole list, not once per certificate.
  const std::set<Bytes> keyIds = wanted == Selection::authorities ? std::set<Bytes>{} : privateKeyIds(*session);
  std::vector<CertListEntry> entries;
  entries.reserve(objects.size());
  int code = KESTRUNE_OK;
  for (CK_OBJECT_HANDLE object : objects) {
    Bytes label, id;
    rv = objAttribute(*session, object, CKA_LABEL, label);
    if (rv == CKR_OK) rv = objAttribute(*session, object, CKA_ID, id);
    // A certificate whose id puts it in another user/other split than the
    // list's is left out unread: its value is read and parsed only when
    // the list may take it.
    const bool user = !id.empty() && keyIds.count(id) != 0;
    if (rv == CKR_OK && wanted != Selection::authorities && user != (wanted == Selection::user)) continue;
    zud::X509Ptr certificate;
    // Objects that are no X.509 certificate are not listed.
    if (certLoad(Certificate{session, object}, certificate) != KESTRUNE_OK) continue;
    if (rv != CKR_OK) {
      code = kesCode(rv);
      break;
    }
    if (!selected(wanted, keyIds, certificate.get(), id)) continue;
    entries.emplace_back();
    if (!entryMake(entries.back(), session, object, label, id)) {
      entries.pop_back();
      code = KESTRUNE_E_NO_MEMORY;
      break;
    }
  }
  if (code == KESTRUNE_OK && !entries.empty()) {
    list->entries = static_cast<CertListEntry*>(std::calloc(entries.size(), sizeof(CertListEntry)));
    if (!list->entries) code = KESTRUNE_E_NO_MEMORY;
  }
  if (code != KESTRUNE_OK) {
    // The entries made so far go with a failed fill.
    CertList partial{static_cast<int32_t>(entries.size()), entries.data()};
    entriesDrop(&partial);
    return code;
  }
  std::copy(entries.begin(), entries.end(), list->entries);
  list->count = static_cast<int32_t>(entries.size());
  return KESTRUNE_OK;
}

}  // namespace
}  // namespace kestrune

using namespace kestrune;

extern "C" {

CertList* certListNew(void) { return static_cast<CertList*>(std::calloc(1, sizeof(CertList))); }

void certListFree(CertList* list) {
  if (!list) return;
  entriesDrop(list);
  std::free(list);
}

int certListFill(TokenContext* context, int type, CertList* list) {
  if (!context || !list) return KESTRUNE_E_ARGUMENTS;
  Selection wanted;
  switch (type) {
    case KESTRUNE_CERT_USER: wanted = Selection::user; break;
    case KESTRUNE_CERT_PEOPLE: wanted = Selection::people; break;
    case KESTRUNE_CERT_CA: wanted = Selection::ca; break;
    default: return KESTRUNE_E_ARGUMENTS;
  }
  return kesGuard([&] { return fillWork(context, wanted, list); });
}

int certListFillAuthorities(TokenContext* context, CertList* list) {
  if (!context || !list) return KESTRUNE_E_ARGUMENTS;
  return kesGuard([&] { return fillWork(context, Selection::authorities, list); });
}

}  // extern "C"
