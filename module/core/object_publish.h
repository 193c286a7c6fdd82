// The shared steps of making a new object: its record, and its publication
// in the token's index, its mainList and the objects its sessions see.
// Object creation and key-pair generation both use them; they live in
// module/core because publication walks the slot and session tables.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "include/cryptoki.h"
#include "module/core/sessions.h"
#include "module/core/slots.h"
#include "module/store/object_record.h"

namespace zud {

// The record of a new certificate or key in the session's token directory.
// Its descriptor is built from the label and identifier entries (either may
// be null; an entry without value contributes an empty field); both entries
// are written to the log.
ObjectRecord buildDescriptor(const SessionEntry& session, CK_OBJECT_HANDLE handle, const char* mnemonic,
                             const CK_ATTRIBUTE* label, const CK_ATTRIBUTE* id, std::int32_t type,
                             const std::string& issuer, const std::vector<unsigned char>& subject);

// The record of a new data object, with the label and application layout.
ObjectRecord buildDataDescriptor(const SessionEntry& session, CK_OBJECT_HANDLE handle, const char* mnemonic,
                                 const CK_ATTRIBUTE* label, const CK_ATTRIBUTE* application);

// Whether the sessions of `token` are to see the new `record`.
using PublishVisibility = std::function<bool(const Token& token, const ObjectRecord& record)>;

// What C_CreateObject shows: private keys while the user is logged in,
// every other object always.
bool objVisibleOnCreate(const Token& token, const ObjectRecord& record);

// Whether the object's file exists before it is written, so that a failed
// publication removes only what the failed call made.
enum class ObjectFile { existedBefore, madeNow };

// Whether the object file of `type` under the mnemonic is in the token
// directory before this call writes it.
ObjectFile objFileBefore(const char* directory, const char* mnemonic, std::int32_t type);

// Makes the new object `record`, whose file is written, durable and visible:
// enters it in the index of its type, puts it into the token's mainList and,
// when `visible` holds, into the objects its sessions see. CKR_SESSION_HANDLE_INVALID or CKR_SLOT_ID_INVALID when the
// session's slot is gone; CKR_DEVICE_MEMORY when the index is full and
// CKR_DEVICE_ERROR when it cannot be updated. On any failure nothing is
// published and a file made by this call is removed again.
CK_RV objPublish(SessionEntry& session, const ObjectRecord& record, ObjectFile file, const PublishVisibility& visible);

// Takes the object with `handle` out of the objects the token's sessions
// see and out of its mainList (its index entry and file are the caller's
// business). A search running in a session steps past it.
void objWithdraw(SlotEntry& slot, CK_OBJECT_HANDLE handle);

// Gives every record of the slot's token (its mainList and the objects its
// sessions see) that stands for the certificate under `renewed`'s mnemonic
// the renewed certificate's entry; the handles stay.
void objReplaceCertificate(SlotEntry& slot, const ObjectRecord& renewed);

// CKR_DEVICE_MEMORY for a full index, CKR_DEVICE_ERROR for any other failed
// index update, CKR_OK for success.
CK_RV objIndexResult(CK_RV indexRv);

}  // namespace zud
