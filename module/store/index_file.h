// The index files of a token directory.
//
// A token lists its objects in four text indexes: "index" (certificates,
// types 1-3), "public.key.index" (4), "private.key.index" (5) and
// "data.index" (6); elliptic-curve keys are listed in two more,
// "ec.public.key.index" (4) and "ec.private.key.index" (5). An index is a header line "item=%3d" with the entry
// count, then six lines per entry (location, mnemonic, comment, issuer,
// subject, type), each ended by CR LF; readers take a bare LF as well.
//
// Every change of an index happens under the token's write lock
// (token_lock.h); readers take none. A change never edits the file in place:
// the complete new index is written beside it, flushed to disk and renamed
// over the old one, so a crash leaves either the old or the new file and a
// reader always sees a whole one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "include/cryptoki.h"
#include "module/store/object_record.h"

namespace zud {

// Store result codes of the index functions (0 is success).
enum : int {
  HXB_E_OBJECT_NOT_FOUND = 37,      // no entry with that mnemonic
  HXB_E_LOADING_INDEX = 38,         // an index could not be read while a token was loaded
  HXB_E_OPENING_INDEX_FILE = 65,    // the file could not be opened, or its lock not taken
  HXB_E_INDEX_FILE_CORRUPTED = 66,  // bad header, or an unreadable entry while searching or removing
  HXB_E_READING_INDEX_FILE = 67,    // an unreadable entry while loading
  HXB_E_WRITING_INDEX_FILE = 68,    // the new index could not be written, or an entry cannot be written
  HXB_E_INDEX_FILE_FULL = 69,       // the index already holds idxMaxEntries entries
};

// The header keeps the count in three characters.
constexpr int idxMaxEntries = 999;
// The longest line the format allows, line break included. Longer lines are
// read whole; the writer never produces one.
constexpr std::size_t idxMaxLine = 2047;

constexpr const char* idxCertificates = "index";
constexpr const char* idxPublicKeys = "public.key.index";
constexpr const char* idxPrivateKeys = "private.key.index";
constexpr const char* idxDataObjects = "data.index";
// Elliptic-curve keys have indexes of their own, which readers that know
// only RSA keys never open: such a reader decrypts every key of
// "private.key.index" at login, and an EC key there would fail its login.
// Their entries have the same six lines (type 4 or 5).
constexpr const char* idxEcPublicKeys = "ec.public.key.index";
constexpr const char* idxEcPrivateKeys = "ec.private.key.index";

// One index file while it is used: idxOpen, idxLock, the operations,
// idxUnlock, idxClose. The file itself is opened inside each operation.
struct IndexFile {
  char directory[directorySize] = {};  // token directory, ending with "/"
  char path[directorySize] = {};       // directory + index name; "" while closed
};

// The whole text of an index file and a reading position in it.
struct IndexStream {
  std::string text;
  std::size_t pos = 0;
  bool atEnd() const { return pos >= text.size(); }
};

// True when directory + name exists.
bool idxExists(const IndexFile& file, const char* name);

// Sets the path. With `create`, a missing file is made holding the header
// for 0 entries (the caller holds the token's write lock). -1 when the file
// could not be created or the path does not fit.
int idxOpen(IndexFile& file, const char* name, bool create);
int idxClose(IndexFile& file);

// Takes the write lock of the index's token: 0, or HXB_E_OPENING_INDEX_FILE
// when it cannot be taken (within tokLockWaitMilliseconds).
int idxLock(IndexFile& file);
int idxUnlock(IndexFile& file);

// The header count; a file that cannot be opened counts 0.
int idxReadCount(IndexFile& file, int& count);

// Appends the entries of the index to `records`, each with the directory and
// a new handle. `count` becomes the number appended: a header that counts
// more entries than the file holds gives the entries present, and an entry
// whose mnemonic is not eight lower-case hex digits is logged and left out.
int idxReadObject(IndexFile& file, std::vector<ObjectRecord>& records, int& count);

// Reads the six lines of one entry: 0 entry read, 1 no further entry,
// -1 entry unreadable (a line without "=", or cut off by the end of file).
int idxFSSReadObject(IndexStream& stream, IndexRecord& record);

// Reads one line into `value` (the text after its first "="): the value's
// length, 0 at the end of the file, -1 when the line has no "=".
long idxReadField(IndexStream& stream, std::string& value);

// Reads the header line "item=<count>": 0, or HXB_E_INDEX_FILE_CORRUPTED.
int idxReadHeader(IndexStream& stream, int& count);

// Decodes a comment value: 1 when base64 decoding gave bytes, 0 when the
// text itself was taken, negative when the decoder refused the text (the
// text is taken then too). `out` holds the comment either way.
int idxDecodeComment(const char* text, std::size_t length, std::vector<unsigned char>& out);

// The six lines of an entry as written, or "" when the record cannot be
// written (a line break inside a value, or a line over idxMaxLine).
std::string idxFormatEntry(const IndexRecord& record);

// The header line for `count` entries.
std::string idxFormatHeader(int count);

// Appends one entry: 0, HXB_E_OPENING_INDEX_FILE, HXB_E_INDEX_FILE_CORRUPTED,
// HXB_E_INDEX_FILE_FULL or HXB_E_WRITING_INDEX_FILE.
int idxWriteObject(IndexFile& file, const IndexRecord& record);

// Appends, in one write, each record whose mnemonic no entry has (nor an
// earlier record): 0 (also when none is missing), or an error as
// idxWriteObject; HXB_E_INDEX_FILE_FULL when the missing ones do not all fit.
int idxWriteMissing(IndexFile& file, const std::vector<ObjectRecord>& records);

// found := 1 when an entry has that mnemonic.
int idxFindObject(IndexFile& file, const char* mnemonic, int& found);

// Removes the first entry with that mnemonic.
int idxRemoveObject(IndexFile& file, const char* mnemonic);

// Removes the first entry with that mnemonic and, when `replacement` is
// given, puts it after the remaining entries, in one write of the file.
int idxReplaceEntry(IndexFile& file, const char* mnemonic, const IndexRecord* replacement);

// Writes `content` as the new file at `path`: a file beside it, flushed to
// disk, renamed over the old one. The old file's mode is kept (0644 for a
// new one). False when any step fails; the old file is then untouched.
bool idxReplaceFile(const char* path, const std::string& content);

// Makes the index `name` holding exactly `records`, only when no file of
// that name exists (the caller holds the token's write lock): 0, or
// HXB_E_WRITING_INDEX_FILE.
int idxCreateWith(IndexFile& file, const char* name, const std::vector<ObjectRecord>& records);

// The index that lists objects of `type` (keys: of `keyType`), or null
// for an unknown type.
const char* idxNameForType(std::int32_t type, CK_KEY_TYPE keyType);

// A token without "private.key.index" has the key objects that its
// certificates with a ".key" file stand for. Before either key index is
// changed, those keys are entered in the key indexes (the public ones added
// to "public.key.index", "private.key.index" made with the private ones),
// so that they stay visible once the token lists its keys; `except` (or
// null) names a mnemonic left out, an object being added with its own
// entry. 0 or a store code; the caller holds the token's write lock.
int idxKeepDerivedKeys(const IndexFile& token, const char* except);

// The four indexes of a token as they are, to be put back when a change of
// several steps fails (taken and restored under the token's write lock).
struct IndexSnapshot {
  struct Saved {
    std::string path;
    bool existed = false;
    std::string content;
  };
  std::vector<Saved> indexes;
};
IndexSnapshot idxSnapshot(const IndexFile& token);
// Puts every index back as the snapshot holds it: true when all are.
bool idxRestore(const IndexSnapshot& snapshot);

// Adds the record to the index of its type in the token of `sessionIndex`
// (a session's copy of its slot's index handle) unless an entry with its
// mnemonic is there already: CKR_OK, CKR_DEVICE_MEMORY when the index is
// full, or CKR_GENERAL_ERROR for an unknown type or any other failure. The
// index is created when missing.
CK_RV idxAddObject(const IndexFile& sessionIndex, const ObjectRecord& record);

// Replaces the entry of `current` (found by its mnemonic) with `replacement`
// of the same type, which goes to the end of the index, in one write: CKR_OK,
// or CKR_GENERAL_ERROR for any failure (an entry not found included), the
// index then being unchanged.
CK_RV idxReplaceObject(const IndexFile& sessionIndex, const ObjectRecord& current, const ObjectRecord& replacement);

// Removes the record's entry from the index of its type: CKR_OK, or
// CKR_GENERAL_ERROR for any failure, an entry not found included.
CK_RV idxDeleteObject(const IndexFile& sessionIndex, const ObjectRecord& record);

}  // namespace zud
