// What a crash leaves in a token directory, cleared by the next writer.
//
// A process killed in the middle of a change may leave: its temporary files
// (".<name>.XXXXXX", written beside a file and not yet renamed over it); the
// file of an object being destroyed, which has a second name
// ".<name>.zudP11-gone" from before its index entry goes until the file is
// removed; and the file of an object whose index entry was never written (a
// creation killed between the two). The PIN change has its own journal
// (pin_journal.h).
//
// tokSweep, run by a writer under the token's write lock, removes the
// temporary files, finishes or undoes a parked destroy (the file goes when
// no index lists the object any more, else it is put back), and removes
// object files that no index lists or derives once they are older than
// tokSweepGraceSeconds: the other writers of the store do not take our
// lock, so a young unlisted file may be theirs, still being written.
#pragma once

#include <string>

namespace zud {

constexpr long tokSweepGraceSeconds = 600;
constexpr const char* tokParkedSuffix = ".zudP11-gone";

// The name under which a file being destroyed is parked.
std::string tokParkedPath(const std::string& path);

// Clears what a crash left in the token `directory` (ending with "/"). The
// caller holds the token's write lock. Nothing is removed when an index
// cannot be read.
void tokSweep(const std::string& directory);

// tokSweep once per token directory in this process: a crash is cleared by
// the first writer of the next process.
void tokSweepOnce(const std::string& directory);

}  // namespace zud
