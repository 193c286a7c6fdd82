#include "module/store/object_names.h"

#include <cstring>
#include <functional>

#include "common/openssl_context.h"
#include "common/ossl_ptr.h"
#include "module/store/index_file.h"
#include "module/store/key_pem.h"
#include "module/store/mnemonic.h"
#include "module/store/object_files.h"
#include "module/store/store_file.h"

namespace zud {
namespace {

enum class NameHolds { nothing, same, other };

using Holds = std::function<NameHolds(const char* mnemonic)>;

// The first name from `start` holding the same object within the window,
// else the first one holding nothing.
bool chooseName(std::uint32_t start, const Holds& holds, char (&mnemonic)[mnemonicSize]) {
  bool haveFree = false;
  std::uint32_t free = 0;
  for (std::uint32_t i = 0; i < nameSearchLimit; ++i) {
    if (i >= nameSearchWindow && haveFree) break;
    mnemonicText(start + i, mnemonic);
    const NameHolds found = holds(mnemonic);
    if (found == NameHolds::same) return true;
    if (found == NameHolds::nothing && !haveFree) {
      haveFree = true;
      free = start + i;
    }
  }
  if (haveFree) mnemonicText(free, mnemonic);
  return haveFree;
}

// Pass-phrase callback over a zero-terminated PIN given as user data.
int pinFromUserdata(char* buffer, int size, int, void* userdata) {
  const char* pin = static_cast<const char*>(userdata);
  const int length = static_cast<int>(std::strlen(pin));
  const int n = length < size ? length : size;
  std::memcpy(buffer, pin, static_cast<std::size_t>(n));
  return n;
}

// Whether the ".key", ".pub" and ".d0" files under the name hold `key`: the
// same when every file present holds its public key, nothing when there is
// none. A private key file is checked with `pin`; without one it cannot be
// and gives no verdict.
NameHolds keyFilesHold(const char* directory, const char* mnemonic, const EVP_PKEY* key, const char* pin) {
  bool any = false;
  for (const char* ending : {".pub", ".d0", ".key"}) {
    const std::string path = objectFilePath(directory, mnemonic, ending);
    std::string content;
    const FileRead read = path.empty() ? FileRead::unreadable : fileRead(path, content);
    if (read == FileRead::absent) continue;
    any = true;
    if (read != FileRead::ok) return NameHolds::other;
    PkeyPtr stored;
    if (std::strcmp(ending, ".pub") == 0) {
      stored = pemDecodePublicKey(content);
    } else if (std::strcmp(ending, ".d0") == 0) {
      // Parsed in the module's context, as the key it is compared with.
      const unsigned char* p = reinterpret_cast<const unsigned char*>(content.data());
      X509* certificate = X509_new_ex(osslLibCtx(), nullptr);
      if (certificate && d2i_X509(&certificate, &p, static_cast<long>(content.size()))) {
        stored.reset(X509_get_pubkey(certificate));
      }
      X509_free(certificate);
    } else if (pin) {
      stored = pemDecodePrivateKey(content, pinFromUserdata, const_cast<char*>(pin));
      OPENSSL_cleanse(&content[0], content.size());
    } else {
      continue;
    }
    if (!stored || EVP_PKEY_eq(stored.get(), key) != 1) return NameHolds::other;
  }
  return any ? NameHolds::same : NameHolds::nothing;
}

// The descriptor of the entry with that mnemonic in the token's data index.
bool dataEntryComment(const char* directory, const char* mnemonic, std::vector<unsigned char>& comment) {
  IndexStream stream;
  int count = 0;
  if (!fileReadWhole(std::string(directory) + idxDataObjects, stream.text) || idxReadHeader(stream, count) != 0) {
    return false;
  }
  IndexRecord record;
  while (idxFSSReadObject(stream, record) == 0) {
    if (std::strcmp(record.mnemonic, mnemonic) == 0) {
      comment = record.comment;
      return true;
    }
    record = IndexRecord();
  }
  return false;
}

// A descriptor as it reads back from an index entry.
std::vector<unsigned char> commentAsRead(const std::vector<unsigned char>& comment) {
  IndexRecord record;
  record.comment = comment;
  IndexStream stream;
  stream.text = idxFormatEntry(record);
  IndexRecord read;
  if (stream.text.empty() || idxFSSReadObject(stream, read) != 0) return comment;
  return read.comment;
}

}  // namespace

bool nameForKey(const char* directory, const EVP_PKEY* key, const char* pin, char (&mnemonic)[mnemonicSize]) {
  std::uint32_t number = 0;
  if (!keyHash(key, number)) return false;
  return chooseName(number, [&](const char* name) { return keyFilesHold(directory, name, key, pin); }, mnemonic);
}

bool nameForCertificate(const char* directory, X509* certificate, const char* pin,
                        char (&mnemonic)[mnemonicSize]) {
  std::uint32_t number = 0;
  const EVP_PKEY* key = X509_get0_pubkey(certificate);
  if (!key || !certificateName(certificate, number)) return false;
  return chooseName(number, [&](const char* name) { return keyFilesHold(directory, name, key, pin); }, mnemonic);
}

bool nameForData(const char* directory, const void* value, std::size_t length,
                 const std::vector<unsigned char>& comment, char (&mnemonic)[mnemonicSize]) {
  std::uint32_t number = 0;
  if (!dataHash(value, length, number)) return false;
  const std::vector<unsigned char> wanted = commentAsRead(comment);
  return chooseName(
      number,
      [&](const char* name) {
        const std::string path = objectFilePath(directory, name, ".dat");
        std::string stored;
        const FileRead read = path.empty() ? FileRead::unreadable : fileRead(path, stored);
        if (read == FileRead::absent) return NameHolds::nothing;
        if (read != FileRead::ok || stored.size() != length || (length && std::memcmp(stored.data(), value, length))) {
          return NameHolds::other;
        }
        std::vector<unsigned char> listed;
        return !dataEntryComment(directory, name, listed) || listed == wanted ? NameHolds::same : NameHolds::other;
      },
      mnemonic);
}

}  // namespace zud
