#include "module/store/index_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "common/fixed_string.h"
#include "common/ossl_ptr.h"
#include "common/trace.h"
#include "module/store/mnemonic.h"
#include "module/store/store_file.h"
#include "module/store/token_lock.h"

namespace zud {
namespace {

bool loadText(const char* path, std::string& text) { return fileReadWhole(path, text); }

// One line without its line break (LF or CR LF); false at the end of file.
bool readLine(IndexStream& stream, std::string& line) {
  if (stream.atEnd()) return false;
  std::size_t end = stream.text.find('\n', stream.pos);
  std::size_t next = end == std::string::npos ? stream.text.size() : end + 1;
  if (end == std::string::npos) end = stream.text.size();
  if (end > stream.pos && stream.text[end - 1] == '\r') --end;
  line.assign(stream.text, stream.pos, end - stream.pos);
  stream.pos = next;
  return true;
}

bool hasLineBreak(const char* p, std::size_t n) {
  return n > 0 && (std::memchr(p, '\n', n) != nullptr || std::memchr(p, '\r', n) != nullptr);
}

const char* const fieldNames[] = {"mnemonic", "comment", "issuer", "subject", "type"};

// Reads the six lines of one entry into `values` (mnemonic, comment,
// issuer, subject, type), as idxFSSReadObject, without decoding any: 0 entry
// read, 1 no further entry, -1 entry unreadable.
int readEntryLines(IndexStream& stream, std::string (&values)[5]) {
  std::string location;
  long n = idxReadField(stream, location);
  if (n == 0) return 1;
  if (n < 0) {
    trace(1, "\tidxFSSReadObject: fails reading location\n");
    return -1;
  }
  // Each following line must be there: an entry cut off by the end of the
  // file is unreadable, not an entry with empty fields.
  for (int i = 0; i < 5; ++i) {
    if (stream.atEnd() || idxReadField(stream, values[i]) < 0) {
      trace(1, "\tidxFSSReadObject: fails reading %s\n", fieldNames[i]);
      return -1;
    }
  }
  return 0;
}

// The mnemonic of an entry's mnemonic line: "" for one that does not fit or
// holds a zero byte (no mnemonic at all).
bool mnemonicOfLine(const std::string& line, char (&mnemonic)[mnemonicSize]) {
  if (!copyBounded(mnemonic, line.c_str()) || line.size() != std::strlen(line.c_str())) {
    mnemonic[0] = '\0';
    return false;
  }
  return true;
}

// One entry read only as far as a change needs it: its mnemonic, its
// comment left encoded. 0, 1 or -1 as readEntryLines.
int scanEntry(IndexStream& stream, char (&mnemonic)[mnemonicSize]) {
  std::string values[5];
  int rc = readEntryLines(stream, values);
  if (rc == 0) mnemonicOfLine(values[0], mnemonic);
  return rc;
}

// The counted entries of a loaded index as a change reads them: their
// mnemonics, and where the header ends and the last of them.
struct EntryMap {
  int count = 0;
  std::size_t headerEnd = 0, entriesEnd = 0;
  std::set<std::string> mnemonics;
};

// Reads the header and the counted entries of `stream` in one pass, no
// comment decoded: 0, or HXB_E_INDEX_FILE_CORRUPTED for a bad header, an
// unreadable entry or fewer entries than counted.
int mapEntries(IndexStream& stream, EntryMap& map) {
  if (idxReadHeader(stream, map.count) != 0) return HXB_E_INDEX_FILE_CORRUPTED;
  map.headerEnd = stream.pos;
  for (int i = 0; i < map.count; ++i) {
    char mnemonic[mnemonicSize] = {};
    if (scanEntry(stream, mnemonic) != 0) return HXB_E_INDEX_FILE_CORRUPTED;
    map.mnemonics.insert(mnemonic);
  }
  map.entriesEnd = stream.pos;
  return 0;
}

// Writes the index anew with `records` after its counted entries: bytes that
// a torn write of another writer may have left after them are not what
// readers see, and must not hide the new entries.
int appendEntries(IndexFile& file, const IndexStream& stream, const EntryMap& map,
                  const std::vector<const IndexRecord*>& records) {
  if (map.count + static_cast<int>(records.size()) > idxMaxEntries) {
    trace(1, "\tidxWriteObject: %s already holds %d entries\n", file.path, map.count);
    return HXB_E_INDEX_FILE_FULL;
  }
  std::string content = idxFormatHeader(map.count + static_cast<int>(records.size()));
  content.append(stream.text, map.headerEnd, map.entriesEnd - map.headerEnd);
  for (const IndexRecord* record : records) {
    std::string entry = idxFormatEntry(*record);
    if (entry.empty()) return HXB_E_WRITING_INDEX_FILE;
    content += entry;
  }
  return idxReplaceFile(file.path, content) ? 0 : HXB_E_WRITING_INDEX_FILE;
}

}  // namespace

const char* idxNameForType(std::int32_t type, CK_KEY_TYPE keyType) {
  if (keyType == CKK_EC) {
    if (type == objTypePublicKey) return idxEcPublicKeys;
    if (type == objTypePrivateKey) return idxEcPrivateKeys;
  }
  switch (type) {
    case objTypeCertificate:
    case objTypeCertificateIssued:
    case objTypeCertificateSelf:
      return idxCertificates;
    case objTypePublicKey:
      return idxPublicKeys;
    case objTypePrivateKey:
      return idxPrivateKeys;
    case objTypeData:
      return idxDataObjects;
    default:
      return nullptr;
  }
}

bool idxExists(const IndexFile& file, const char* name) {
  std::string path = std::string(file.directory) + name;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

int idxOpen(IndexFile& file, const char* name, bool create) {
  std::string path = std::string(file.directory) + name;
  if (!copyBounded(file.path, path.c_str())) return -1;
  if (create && !idxExists(file, name)) {
    // The new index is written whole beside its name and linked into place
    // only if no other writer has made it meanwhile: an index that another
    // process created and filled is never replaced by an empty one.
    std::string staged;
    bool ok = fileStage(file.path, idxFormatHeader(0), 0644, staged) &&
              (fileCommitNew(staged, file.path) || errno == EEXIST);
    if (!ok) {
      file.path[0] = '\0';
      return -1;
    }
  }
  return 0;
}

int idxClose(IndexFile& file) {
  file.path[0] = '\0';
  return 0;
}

int idxLock(IndexFile& file) { return tokLock(file.directory) == 0 ? 0 : HXB_E_OPENING_INDEX_FILE; }

int idxUnlock(IndexFile& file) {
  tokUnlock(file.directory);
  return 0;
}

int idxReadHeader(IndexStream& stream, int& count) {
  std::string line;
  if (!readLine(stream, line) || line.compare(0, 5, "item=") != 0) return HXB_E_INDEX_FILE_CORRUPTED;
  std::size_t i = 5;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i >= line.size() || line[i] < '0' || line[i] > '9') return HXB_E_INDEX_FILE_CORRUPTED;
  long value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10 + (line[i] - '0');
    if (value > 1000000) return HXB_E_INDEX_FILE_CORRUPTED;
  }
  count = static_cast<int>(value);
  return 0;
}

int idxReadCount(IndexFile& file, int& count) {
  IndexStream stream;
  count = 0;
  if (!loadText(file.path, stream.text)) return 0;
  return idxReadHeader(stream, count);
}

long idxReadField(IndexStream& stream, std::string& value) {
  std::string line;
  value.clear();
  if (!readLine(stream, line)) return 0;
  std::size_t equals = line.find('=');
  if (equals == std::string::npos) return -1;
  value.assign(line, equals + 1, std::string::npos);
  return static_cast<long>(value.size());
}

int idxDecodeComment(const char* text, std::size_t length, std::vector<unsigned char>& out) {
  out.clear();
  int result = 0;
  if (length > 0 && length < 0x40000000) {
    // The whole value is decoded, whatever its length; a value that is not
    // base64 (a plain-text comment of another writer) is kept as text.
    std::unique_ptr<EVP_ENCODE_CTX, OsslDeleter<EVP_ENCODE_CTX, EVP_ENCODE_CTX_free>> ctx(EVP_ENCODE_CTX_new());
    if (ctx) {
      std::vector<unsigned char> decoded(length / 4 * 3 + 3);
      int produced = 0;
      EVP_DecodeInit(ctx.get());
      int rc = EVP_DecodeUpdate(ctx.get(), decoded.data(), &produced, reinterpret_cast<const unsigned char*>(text),
                                static_cast<int>(length));
      if (rc < 0) {
        result = -1;
      } else if (produced > 0) {
        decoded.resize(static_cast<std::size_t>(produced));
        out.swap(decoded);
        return 1;
      }
    }
  }
  out.assign(text, text + length);
  return result;
}

int idxFSSReadObject(IndexStream& stream, IndexRecord& record) {
  std::string values[5];
  int rc = readEntryLines(stream, values);
  if (rc != 0) return rc;
  // A mnemonic that does not fit (or holds a zero byte) is no mnemonic: the
  // entry is read, with an empty one, and left out of the token by
  // idxReadObject like any other unusable mnemonic.
  mnemonicOfLine(values[0], record.mnemonic);
  idxDecodeComment(values[1].data(), values[1].size(), record.comment);
  record.issuer = values[2].c_str();  // text up to a zero byte
  record.subject.assign(values[3].begin(), values[3].end());
  record.type = std::atoi(values[4].c_str());
  return 0;
}

int idxReadObject(IndexFile& file, std::vector<ObjectRecord>& records, int& count) {
  IndexStream stream;
  if (!loadText(file.path, stream.text)) {
    count = 0;
    return 0;
  }
  int header = 0;
  if (idxReadHeader(stream, header) != 0) {
    trace(1, "\tidxReadObject: fails with HXB_E_INDEX_FILE_CORRUPTED\n");
    return HXB_E_INDEX_FILE_CORRUPTED;
  }
  int read = 0;
  int kept = 0;
  records.reserve(records.size() + static_cast<std::size_t>(header));
  for (; read < header; ++read) {
    ObjectRecord record;
    int rc = idxFSSReadObject(stream, record);
    if (rc == 1) break;
    if (rc < 0) {
      trace(1, "\tidxReadObject: fails with HXB_E_READING_INDEX_FILE\n");
      return HXB_E_READING_INDEX_FILE;
    }
    // A mnemonic names files in the token directory; any other text there
    // would name a file elsewhere (a path out of the directory), so such an
    // entry is left out of the token. It stays in the index file as it is.
    if (!mnemonicIsValid(record.mnemonic)) {
      trace(1, "\tidxReadObject: skips entry %d of %s: its mnemonic is not eight lower-case hex digits\n", read + 1,
            file.path);
      continue;
    }
    copyBounded(record.directory, file.directory);
    record.handle = getNewHandle();
    records.push_back(std::move(record));
    ++kept;
  }
  count = kept;
  return 0;
}

std::string idxFormatHeader(int count) {
  char header[32];
  std::snprintf(header, sizeof header, "item=%3d\r\n", count);
  return header;
}

std::string idxFormatEntry(const IndexRecord& record) {
  std::string issuer = record.issuer.c_str();  // up to its zero byte
  const char* subject = reinterpret_cast<const char*>(record.subject.data());
  std::size_t mnemonicLength = ::strnlen(record.mnemonic, mnemonicSize);
  if (mnemonicLength == mnemonicSize || hasLineBreak(record.mnemonic, mnemonicLength) ||
      hasLineBreak(issuer.data(), issuer.size()) || hasLineBreak(subject, record.subject.size())) {
    return std::string();
  }
  std::string comment;
  if (!record.comment.empty()) {
    comment.resize(4 * ((record.comment.size() + 2) / 3) + 1);
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&comment[0]), record.comment.data(),
                            static_cast<int>(record.comment.size()));
    comment.resize(static_cast<std::size_t>(n));
  }
  const std::string lines[] = {
      std::string("location=.\\"),
      std::string("mnemonic=") + std::string(record.mnemonic, mnemonicLength),
      "comment=" + comment,
      "issuer=" + issuer,
      "subject=" + std::string(subject, record.subject.size()),
      "type=" + std::to_string(record.type),
  };
  std::string entry;
  for (const std::string& line : lines) {
    if (line.size() + 2 > idxMaxLine) return std::string();
    entry += line;
    entry += "\r\n";
  }
  return entry;
}

int idxCreateWith(IndexFile& file, const char* name, const std::vector<ObjectRecord>& records) {
  if (static_cast<int>(records.size()) > idxMaxEntries) return HXB_E_INDEX_FILE_FULL;
  std::string path = std::string(file.directory) + name;
  std::string content = idxFormatHeader(static_cast<int>(records.size()));
  for (const ObjectRecord& record : records) {
    std::string entry = idxFormatEntry(record);
    if (entry.empty()) return HXB_E_WRITING_INDEX_FILE;
    content += entry;
  }
  std::string staged;
  if (!fileStage(path, content, 0644, staged) || !fileCommitNew(staged, path)) return HXB_E_WRITING_INDEX_FILE;
  return 0;
}

bool idxReplaceFile(const char* path, const std::string& content) {
  struct stat st;
  mode_t mode = ::stat(path, &st) == 0 ? (st.st_mode & 07777) : 0644;
  return fileWriteWhole(path, content, mode);
}

int idxWriteObject(IndexFile& file, const IndexRecord& record) {
  IndexStream stream;
  if (!loadText(file.path, stream.text)) return HXB_E_OPENING_INDEX_FILE;
  EntryMap map;
  if (int rc = mapEntries(stream, map)) return rc;
  return appendEntries(file, stream, map, {&record});
}

int idxWriteMissing(IndexFile& file, const std::vector<ObjectRecord>& records) {
  IndexStream stream;
  if (!loadText(file.path, stream.text)) return HXB_E_OPENING_INDEX_FILE;
  EntryMap map;
  if (int rc = mapEntries(stream, map)) return rc;
  std::vector<const IndexRecord*> missing;
  for (const ObjectRecord& record : records) {
    if (map.mnemonics.insert(record.mnemonic).second) missing.push_back(&record);
  }
  return missing.empty() ? 0 : appendEntries(file, stream, map, missing);
}

int idxFindObject(IndexFile& file, const char* mnemonic, int& found) {
  IndexStream stream;
  found = 0;
  if (!loadText(file.path, stream.text)) return HXB_E_OPENING_INDEX_FILE;
  int count = 0;
  if (idxReadHeader(stream, count) != 0) return HXB_E_INDEX_FILE_CORRUPTED;
  for (int i = 0; i < count; ++i) {
    char entry[mnemonicSize] = {};
    if (scanEntry(stream, entry) != 0) return HXB_E_INDEX_FILE_CORRUPTED;
    if (std::strcmp(entry, mnemonic) == 0) {
      found = 1;
      return 0;
    }
  }
  return 0;
}

int idxRemoveObject(IndexFile& file, const char* mnemonic) { return idxReplaceEntry(file, mnemonic, nullptr); }

int idxReplaceEntry(IndexFile& file, const char* mnemonic, const IndexRecord* replacement) {
  IndexStream stream;
  if (!loadText(file.path, stream.text)) return HXB_E_OPENING_INDEX_FILE;
  // Entries after the first with that mnemonic that cannot be read are
  // kept as they are when it is removed, but refuse its replacement.
  int count = 0;
  if (idxReadHeader(stream, count) != 0) return HXB_E_INDEX_FILE_CORRUPTED;
  const std::size_t headerEnd = stream.pos;
  for (int i = 0; i < count; ++i) {
    const std::size_t start = stream.pos;
    char entry[mnemonicSize] = {};
    if (scanEntry(stream, entry) != 0) return HXB_E_INDEX_FILE_CORRUPTED;
    if (std::strcmp(entry, mnemonic) != 0) continue;
    std::string content = idxFormatHeader(replacement ? count : count - 1);
    content.append(stream.text, headerEnd, start - headerEnd);
    if (!replacement) {
      content.append(stream.text, stream.pos, std::string::npos);
    } else {
      // The new entry follows the remaining counted entries, as an appended one does.
      std::string replaced = idxFormatEntry(*replacement);
      if (replaced.empty()) return HXB_E_WRITING_INDEX_FILE;
      const std::size_t rest = stream.pos;
      for (int j = i + 1; j < count; ++j) {
        char other[mnemonicSize] = {};
        if (scanEntry(stream, other) != 0) return HXB_E_INDEX_FILE_CORRUPTED;
      }
      content.append(stream.text, rest, stream.pos - rest);
      content += replaced;
    }
    return idxReplaceFile(file.path, content) ? 0 : HXB_E_WRITING_INDEX_FILE;
  }
  return HXB_E_OBJECT_NOT_FOUND;
}

}  // namespace zud
