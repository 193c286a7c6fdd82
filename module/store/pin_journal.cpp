#include "module/store/pin_journal.h"

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <sstream>

#include "common/trace.h"
#include "module/store/store_file.h"
#include "module/store/token_lock.h"

namespace zud {
namespace {

constexpr const char* journalHeader = "zudP11 journal 1";
constexpr const char* stagedSuffix = ".zudP11-new";
constexpr const char* backupSuffix = ".zudP11-old";

// The names of one file of a change.
struct ChangeNames {
  std::string target, staged, backup;
};

ChangeNames namesOf(const std::string& directory, const std::string& base) {
  return {directory + base, directory + "." + base + stagedSuffix, directory + "." + base + backupSuffix};
}

std::string baseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The journal names the files of the change, one base name per line.
bool parseJournal(const std::string& directory, const std::string& text, std::vector<ChangeNames>& names) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != journalHeader) return false;
  while (std::getline(lines, line)) {
    if (line.empty() || line.find('/') != std::string::npos || line[0] == '.') return false;
    names.push_back(namesOf(directory, line));
  }
  return true;
}

// Puts every target back from its backup and drops what the change made.
bool undo(const std::vector<ChangeNames>& names) {
  bool ok = true;
  for (const ChangeNames& n : names) {
    // A target not yet replaced is the backup's own file: the rename then
    // leaves both names, and the backup is removed below.
    if (fileExists(n.backup) && fileRename(n.backup, n.target) != 0) ok = false;
  }
  for (const ChangeNames& n : names) {
    if (ok) ::unlink(n.backup.c_str());
    ::unlink(n.staged.c_str());
  }
  return ok;
}

// Files that a change which died left behind outside its journal: the
// journal's own unfinished copy, new versions, backups of a change that
// had already removed its journal.
std::vector<std::string> leftovers(const std::string& directory) {
  std::vector<std::string> found;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
  if (!dir) return found;
  const std::string journalCopy = "." + std::string(journalFileName) + ".";  // fileStage's name for it
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name.compare(0, journalCopy.size(), journalCopy) == 0 || endsWith(name, stagedSuffix) ||
        endsWith(name, backupSuffix)) {
      found.push_back(directory + name);
    }
  }
  return found;
}

}  // namespace

bool journalCommit(const std::string& directory, const std::vector<JournalFile>& files, unsigned mode) {
  const std::string journal = directory + journalFileName;
  std::vector<ChangeNames> names;
  std::string text = std::string(journalHeader) + "\n";
  for (const JournalFile& f : files) {
    names.push_back(namesOf(directory, baseName(f.target)));
    text += baseName(f.target) + "\n";
  }
  if (!fileWriteWhole(journal, text, 0600)) return false;
  auto fail = [&](const char* step) {
    trace(1, "\tthe change of %s fails at %s: undone\n", directory.c_str(), step);
    if (undo(names)) ::unlink(journal.c_str());
    return false;
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!fileStageAs(names[i].staged, files[i].content, static_cast<mode_t>(mode))) return fail("staging");
  }
  for (const ChangeNames& n : names) {
    ::unlink(n.backup.c_str());
    if (::link(n.target.c_str(), n.backup.c_str()) != 0) return fail("a backup");
  }
  for (const ChangeNames& n : names) {
    if (fileRename(n.staged, n.target) != 0) return fail(n.target.c_str());
  }
  syncDirectoryOf(journal);
  ::unlink(journal.c_str());
  syncDirectoryOf(journal);
  for (const ChangeNames& n : names) ::unlink(n.backup.c_str());
  return true;
}

bool journalRecover(const std::string& directory) {
  const std::string journal = directory + journalFileName;
  if (!fileExists(journal) && leftovers(directory).empty()) return true;
  TokenWriteLock lock(directory);
  if (!lock.held()) return false;
  std::string text;
  if (fileRead(journal, text) == FileRead::ok) {
    std::vector<ChangeNames> names;
    if (!parseJournal(directory, text, names)) {
      trace(1, "\tthe journal of %s cannot be read\n", directory.c_str());
      return false;
    }
    trace(1, "\tundoing the unfinished change of %s\n", directory.c_str());
    if (!undo(names)) return false;
    ::unlink(journal.c_str());
    syncDirectoryOf(journal);
  }
  // Without a journal, these are no part of any file's current version.
  for (const std::string& name : leftovers(directory)) ::unlink(name.c_str());
  return true;
}

}  // namespace zud
