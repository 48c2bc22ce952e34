// The in-memory host, for tests: every host service over one directory of
// files held in memory, with no system call on the way.
//
// The host knows two directories: the start directory, where a run begins
// and which holds nothing and takes no new file, and the data directory,
// which holds up to kMemoryFileCapacity named files, each a byte buffer.
// ChangeDirectory enters either by its full name (one trailing "/" allowed)
// and fails with ENOENT for any other; file names are bare names looked up
// in the data directory, byte for byte.
//
// The file services keep POSIX's semantics as far as the program can see
// them: each open handle has its own position; CreateNewFile gives the name
// to a new, empty file while a handle still open on the old one keeps
// reading the old bytes; errors are errno values. Handles carry a
// generation, so a handle used after its close fails with EBADF instead of
// reaching whatever took its slot. Nothing is a symbolic link unless the
// test makes one (PutMemoryLink), a directory lock is refused (kBusy) only
// while another lock on the same directory is held, the clock reads one
// fixed time, and the monotonic clock stands still unless the test gives
// it a step.
//
// Every open for reading and every read is logged by the name it was
// opened under (MemoryReadsOf), so a test can tell that the run never
// read what it wrote.
//
// Console output goes into a text the test may read, in the form a plain
// console (or, if attached as one, a terminal) would show. ExitNow, the end
// of a failed run, prints its status on standard error and aborts: in a
// test that drives the run in-process, a run that exits is a finding.
//
// One process-wide state, not thread-safe. The functions here are the
// test's own and never count as host operations (host/fault_injection.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock.h"
#include "host/fault_injection.h"
#include "host/files.h"

namespace korvald::host {

inline constexpr std::string_view kMemoryStartDirectory = "/mem";
inline constexpr std::string_view kMemoryDataDirectory = "/mem/db";

// Names the data directory can hold at once, and handles (files, held
// directories and locks together) that can be open at once; beyond them
// CreateNewFile fails with ENOSPC and an open with EMFILE.
inline constexpr std::size_t kMemoryFileCapacity = 16;
inline constexpr std::size_t kMemoryHandleCapacity = 16;

// The access PutMemoryFile gives when told none: the owner reads and
// writes, everyone else reads.
inline constexpr AccessBits kMemoryDefaultAccess = 0644;

// What ReadLocalDateTime gives until SetMemoryDateTime: a Saturday, with
// every field but the year below ten, so padding shows.
inline constexpr DateTime kMemoryDateTime = {1999, 1, 2, 6, 9, 5, 7, 3};

// No files, no open handles, no lock, an empty console text, the fixed
// clock, and the start directory current.
void ResetMemoryHost();

// Gives `name` in the data directory a new file holding `bytes`, as
// CreateNewFile would (a handle open on an older file of that name keeps
// its bytes). False, with nothing changed, when the name is empty or the
// directory is full.
bool PutMemoryFile(std::string_view name, std::string_view bytes,
                   AccessBits access = kMemoryDefaultAccess);

// Plans a failure: the `nth` operation (1 for the first) of `kind` after
// this call fails with `error`, or, for a write with `shortWrite`, stores
// only part of its bytes; with `andLater`, so does every later one of that
// kind, as on a disk gone bad. The reset forgets it.
void PlanMemoryFault(faults::Operation kind, int nth, HostError error, bool shortWrite,
                     bool andLater = false);

// The next LockCurrentDirectory fails (kFailed) with `error`, as a lock
// the system refuses for a reason of its own. The reset forgets it.
void PlanMemoryLockFailure(HostError error);

// Whether the planned failure has happened, and how many writes reached
// the file whose write it failed after that (none, if the run stopped as
// it must).
bool MemoryFaultFired();
std::size_t MemoryWritesAfterFailedWrite();

// How a planned change reaches a data file, and when.
enum class MemoryChangeKind : std::uint8_t {
  // Before the open: a new file under the name (another identity), or the
  // same file rewritten, its version showing it.
  kReplacedBeforeOpen,
  kRewrittenBeforeOpen,
  // Once the handle is open: the name given to a new file (the handle
  // keeps the old one).
  kReplacedAfterOpen,
  // At the first read through the handle just opened: the same file
  // rewritten, after the opener took its size and version.
  kRewrittenAtFirstRead,
  // Before the open, the same file rewritten with its version unchanged,
  // as where timestamps are coarse (RewriteMemoryFile).
  kRewrittenUnseenBeforeOpen,
};

// Plans a change to the data file `name`: at its `atOpen`-th open for
// reading (1 for the first) after this call it gets `bytes`, the way
// `kind` says; a new file made for it gives the access `access`. Once; the
// reset forgets it.
void PlanMemoryChange(std::string_view name, std::string_view bytes, int atOpen,
                      MemoryChangeKind kind, AccessBits access = kMemoryDefaultAccess);

// True once the planned change has been made.
bool MemoryChangeApplied();

// Opens for reading and reads under `name` since the reset, and the reads,
// under any name (a link's), of the file `name` holds now.
struct MemoryReads {
  std::size_t opens;
  std::size_t reads;
  std::size_t fileReads;
};
MemoryReads MemoryReadsOf(std::string_view name);

// Makes `name` in the data directory a symbolic link to `target`, a name
// there (which need not exist yet): opens and names follow it one step,
// IsSymbolicLink says so. False when the name is empty, taken, or the
// directory is full.
bool PutMemoryLink(std::string_view name, std::string_view target);

// Each reading of the monotonic clock moves it on by `milliseconds` (0,
// after the reset: it stands still).
void SetMemoryClockStep(std::int64_t milliseconds);

// Makes the data directory the current one, as if the run were started
// there. Not a host operation.
void EnterMemoryDataDirectory();

// ExitNow, the end of a failed run, calls `handler` with the status instead
// of aborting; the handler must not return (a test that drives the run
// in-process takes control back its own way). The reset forgets it.
void SetMemoryExitHandler(void (*handler)(int status));

// Writes `bytes` over the file named `name`, in place: the same file (its
// identity, and handles open on it, see the new bytes), as a writer that
// rewrites a file between the passes does. False when there is no such
// file.
bool RewriteMemoryFile(std::string_view name, std::string_view bytes);

// The bytes of the file named `name` in the data directory, or nothing.
// The view stays valid until that name is given to another file or the
// host is reset.
std::optional<std::string_view> MemoryFile(std::string_view name);

// The access bits of the file named `name`, or nothing.
std::optional<AccessBits> MemoryFileAccess(std::string_view name);

// The names the data directory holds, in the order they were first made.
std::vector<std::string> MemoryFileNames();

// The full name of the current directory.
std::string_view MemoryCurrentDirectory();

// Handles open now (files, held directories and locks), for checking that
// a run let go of everything it opened.
std::size_t MemoryOpenHandles();

// Everything written to the console since the reset.
std::string_view MemoryConsoleText();

void SetMemoryDateTime(const DateTime& now);

}  // namespace korvald::host
