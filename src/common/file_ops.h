// The one thin layer through which the program touches the file system.
//
// Every function returns the host's result unchanged in meaning (a
// descriptor or count, or an errno value) and never stops the run itself;
// callers decide whether a failure is an IoFailure. Keeping every file
// operation here lets a test build fail any single one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace korvald::common {

struct OpenResult {
  int fd;     // -1 when the open failed
  int error;  // errno of the failure, or kNotRegularFile; 0 on success
};

// Reported when a name opens but is not a regular file (a FIFO, device,
// directory, ...). Maps to "access denied" like any unlisted error.
inline constexpr int kNotRegularFile = -1;

// Opens an existing regular file read-only. Symbolic links are followed;
// anything that is not a regular file counts as a failure. Never blocks,
// even on a FIFO.
OpenResult OpenRegularForReading(const char* name);

// Creates or empties a regular file for writing. Never follows a symbolic
// link at `name`, never waits on a FIFO, and refuses anything but a
// regular file with no other name (hard link), leaving it untouched.
OpenResult CreateRegularForWriting(const char* name);

// True when `fd` is the file that `name` (not followed) names.
bool IsSameFile(int fd, const char* name);

// Closes a descriptor nothing was read from or written to, ignoring the
// outcome: such a close cannot lose anything.
void Release(int fd);

// One read of up to `size` bytes (retried only when interrupted).
// Returns the count delivered, 0 at end of file, or -1 with errno set.
ssize_t ReadSome(int fd, std::uint8_t* into, std::size_t size);

// One write of `size` bytes (retried only when interrupted). Returns the
// count stored, which may be short, or -1 with errno set.
ssize_t WriteSome(int fd, const std::uint8_t* from, std::size_t size);

// Returns 0, or the errno of a failed close.
int CloseFile(int fd);

// Returns 0, or the errno of the failed change.
int ChangeDirectory(const char* path);

// Writes the current directory into `into` (NUL-terminated). Returns 0, or
// the errno of the failure.
int CurrentDirectory(char* into, std::size_t size);

// Opens the current directory itself, to come back to it by descriptor
// when its path is too long to be named. Returns the descriptor or -1.
int OpenCurrentDirectory();

// Returns 0, or the errno of the failed change to the directory `fd`.
int ChangeDirectoryTo(int fd);

}  // namespace korvald::common
