// A change of several files of one token that happens whole or not at all
// (the PIN change: "tokauth" and every private key file).
//
// First a small journal, ".zudP11.journal" in the token directory, names
// the files. Then the new version of each file is written beside it
// (".<name>.zudP11-new") and its current version gets a second name, its
// backup (".<name>.zudP11-old"); only then are the new versions renamed into
// place, and the journal, then the backups, are removed after the last
// rename. A change that fails part-way is undone from the backups at once;
// one whose process died is undone by the next writer or loader of the
// token, under the token's write lock. Either way every file is as it was
// before the change, so a crash, a kill or an I/O error never leaves some
// files old and some new. The journal exists only while a change runs (or
// after one died), so other writers of the store do not meet it otherwise.
#pragma once

#include <string>
#include <vector>

namespace zud {

constexpr const char* journalFileName = ".zudP11.journal";

// One file of a change: its path in the token directory and its new
// content (wiped by the caller).
struct JournalFile {
  std::string target;
  std::string content;
};

// Replaces every target with its new content as one change, with `mode`.
// False when a step fails, every target then being as it was (or, when
// even the undo fails, the journal stays for the next writer to undo). The
// caller holds the token's write lock.
bool journalCommit(const std::string& directory, const std::vector<JournalFile>& files, unsigned mode);

// Undoes a change that a process began and did not finish, when the
// token's journal or a file of such a change says there is one. Takes the
// token's write lock (a change still running finishes first). True when
// there is nothing to undo or the undo is done.
bool journalRecover(const std::string& directory);

}  // namespace zud
