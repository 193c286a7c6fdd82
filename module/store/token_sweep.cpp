#include "module/store/token_sweep.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "common/trace.h"
#include "module/store/index_file.h"
#include "module/store/mnemonic.h"
#include "module/store/object_files.h"
#include "module/store/store_file.h"
#include "module/store/token_keys.h"

namespace zud {
namespace {

// The mnemonics each index lists, by the file ending it names.
using Listed = std::map<std::string, std::set<std::string>>;

bool readListed(const std::string& directory, Listed& listed) {
  const std::pair<const char*, const char*> indexes[] = {
      {idxCertificates, ".d0"},    {idxPublicKeys, ".pub"},   {idxPrivateKeys, ".key"},
      {idxDataObjects, ".dat"},    {idxEcPublicKeys, ".pub"}, {idxEcPrivateKeys, ".key"}};
  for (const auto& [index, ending] : indexes) {
    std::vector<ObjectRecord> records;
    if (tokReadIndex(directory.c_str(), index, records) != 0) return false;
    for (const ObjectRecord& record : records) listed[ending].insert(record.mnemonic);
  }
  return true;
}

// Whether the object file `mnemonic` + `ending` stands for an object of the
// token: listed in the index of its ending, or (keys) derived from a
// certificate in a token without a private key index.
bool isListed(const Listed& listed, bool hasPrivateKeyIndex, const std::string& mnemonic, const std::string& ending) {
  const auto in = [&](const char* e) { return listed.count(e) && listed.at(e).count(mnemonic); };
  const bool key = ending == ".key" || ending == ".pub";
  return in(ending.c_str()) || (key && !hasPrivateKeyIndex && in(".d0"));
}

// "<8 hex digits>.<ending>" split; false for any other name.
bool objectName(const std::string& name, std::string& mnemonic, std::string& ending) {
  const std::size_t dot = name.find('.');
  if (dot != mnemonicSize - 1) return false;
  mnemonic = name.substr(0, dot);
  ending = name.substr(dot);
  char text[mnemonicSize];
  std::memcpy(text, mnemonic.c_str(), mnemonicSize);
  return mnemonicIsValid(text) && (ending == ".d0" || ending == ".key" || ending == ".pub" || ending == ".dat");
}

// A file of the token that we write whole through a temporary file.
bool isTokenFile(const std::string& name) {
  std::string mnemonic, ending;
  return name == idxCertificates || name == idxPublicKeys || name == idxPrivateKeys || name == idxDataObjects ||
         name == idxEcPublicKeys || name == idxEcPrivateKeys || name == "tokauth" || name == ".zudP11.journal" || objectName(name, mnemonic, ending);
}

// ".<token file>.XXXXXX", as safeStage names its temporary files.
bool isTemporary(const std::string& name) {
  if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.') return false;
  for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  }
  return isTokenFile(name.substr(1, name.size() - 8));
}

// The object file name of a parked one, or "".
std::string parkedName(const std::string& name) {
  const std::size_t suffix = std::strlen(tokParkedSuffix);
  if (name.size() <= suffix + 1 || name[0] != '.' || name.compare(name.size() - suffix, suffix, tokParkedSuffix) != 0) {
    return "";
  }
  return name.substr(1, name.size() - suffix - 1);
}

bool olderThanGrace(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime + tokSweepGraceSeconds < std::time(nullptr);
}

}  // namespace

std::string tokParkedPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + tokParkedSuffix;
}

void tokSweep(const std::string& directory) {
  Listed listed;
  if (!readListed(directory, listed)) return;
  const bool hasPrivateKeyIndex = fileExists(directory + idxPrivateKeys);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) names.push_back(entry->d_name);
  bool changed = false;
  for (const std::string& name : names) {
    const std::string path = directory + name;
    std::string mnemonic, ending;
    const std::string parked = parkedName(name);
    if (isTemporary(name)) {
      trace(1, "\ttokSweep: removes the temporary file %s\n", path.c_str());
      changed |= ::unlink(path.c_str()) == 0;
    } else if (!parked.empty() && objectName(parked, mnemonic, ending)) {
      // A destroy that died: finished when the index no longer lists the
      // object (its file goes too), else undone (its file stays).
      const std::string object = directory + parked;
      if (isListed(listed, hasPrivateKeyIndex, mnemonic, ending)) {
        trace(1, "\ttokSweep: undoes the destroy of %s\n", object.c_str());
        changed |= (fileExists(object) ? ::unlink(path.c_str()) : fileRename(path, object)) == 0;
      } else {
        trace(1, "\ttokSweep: finishes the destroy of %s\n", object.c_str());
        ::unlink(object.c_str());
        changed |= ::unlink(path.c_str()) == 0;
      }
    } else if (objectName(name, mnemonic, ending) && !isListed(listed, hasPrivateKeyIndex, mnemonic, ending) &&
               olderThanGrace(path)) {
      trace(1, "\ttokSweep: removes %s, which no index lists\n", path.c_str());
      changed |= ::unlink(path.c_str()) == 0;
    }
  }
  if (changed) syncDirectoryOf(directory);
}

void tokSweepOnce(const std::string& directory) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!swept.insert(directory).second) return;
  }
  tokSweep(directory);
}

}  // namespace zud
