// The current directory, drives, the start directory and the one-run lock.
//
// Paths are the host's own bytes (UTF-8 on Windows, as given on POSIX),
// which the console shows; ShownBytes turns them into the code page 437
// bytes of the report.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "host/files.h"
#include "host_constants.h"

namespace korvald::host {

// From host_constants.h: kPathSeparator joins a directory and a file name
// in shown paths, and kOtherPathSeparator separates as well.

// Room for a directory's path: the report shows only 50 bytes, but the
// verdict names the data directory in full, so it can be pasted (as long
// as the longest path a POSIX call takes; longer ones are cut).
inline constexpr std::size_t kHeldPathCapacity = 4096;

struct HeldDirectory {
  FileHandle handle;  // kNoFile when the directory could not be held
  // The directory's path in the host's bytes (its first bytes when it is
  // longer, never a character cut), NUL-terminated; empty when the host
  // cannot name it.
  std::array<char, kHeldPathCapacity> path;
};

// Holds the current directory, to come back to it whatever happens to its
// name meanwhile, and records its path. Returns 0, or the error when
// it cannot be held (the return then fails at the end).
HostError HoldCurrentDirectory(HeldDirectory& d);

// Goes back to the held directory. Fails (with the host's "not found")
// when it has been removed.
HostError ReturnToHeldDirectory(const HeldDirectory& d);

// Lets go of the held directory (a run in a test process is followed by
// others).
void ReleaseHeldDirectory(HeldDirectory& d);

// Changes the current directory to `path` in full, however long.
HostError ChangeDirectory(const char* path);

// Makes drive `letter` (either case) current, landing in that drive's own
// current directory, else its root. Fails on a host without drives.
HostError SelectDrive(char letter);

// Enters the directory the user named, as that host's users mean it: on
// POSIX ChangeDirectory's; on a host with drives a text whose second byte
// is ":" first selects the drive its first byte names, and the letter and
// colon alone stop there (that drive's own current directory); otherwise
// the whole text is entered as named: "X:\" is drive X's root, "\" the
// current drive's, "X:dir" is found in X's current directory.
HostError EnterNamedDirectory(const char* path);

enum class LockOutcome {
  kHeld,         // this run holds the current directory until it exits
  kBusy,         // another run holds it
  kUnsupported,  // the file system cannot lock (or the directory cannot be
                 // opened to be locked): run unlocked
  kFailed,       // no descriptor was left to lock with: DirectoryLock::error
};

struct DirectoryLock {
  FileHandle handle;  // kNoFile when nothing is held
  HostError error;    // why, when kFailed
};

// Takes the one-run lock on the current directory (no lock file): a
// descriptor of the directory itself on POSIX, a named mutex from the
// directory's volume serial number and file ID on Windows. Held until
// ReleaseDirectoryLock or the process's exit.
LockOutcome LockCurrentDirectory(DirectoryLock& lock);
void ReleaseDirectoryLock(DirectoryLock& lock);

// The code page 437 form of host bytes: on POSIX the same bytes; on Windows
// UTF-8 converted, with "?" for characters code page 437 lacks. Writes at
// most `capacity` bytes and returns the count.
std::size_t ShownBytes(std::string_view native, char* out, std::size_t capacity);

// How many bytes of `native` make the first `shown` bytes of its shown
// form (all of it when that is shorter): on POSIX as many; on Windows the
// bytes of that many characters, each of which shows as one byte.
std::size_t NativeLengthOfShown(std::string_view native, std::size_t shown);

}  // namespace korvald::host
