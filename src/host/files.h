// File operations, as the program needs them from its host.
//
// Every function reports the host's own error value (errno on POSIX, the
// system error code on Windows) and never stops the run itself; callers
// decide whether a failure is an IoFailure (host/error_codes.h maps the
// values to exit codes). Keeping every file operation behind this header
// lets a test build fail any single one of them (host/fault_injection.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvald::host {

// A descriptor on POSIX, a handle on Windows. Valid handles are >= 0.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// errno or the Windows error code; 0 means success.
using HostError = int;
// A name that leads to something other than a regular disk file (a
// directory, FIFO, socket, device, or on Windows a console or pipe).
inline constexpr HostError kNotRegularFile = -1;

struct Opened {
  FileHandle file;  // kNoFile when the open failed
  HostError error;  // 0 on success
};

// One read or write: the count moved, or -1 with `error` set.
struct Transfer {
  std::int64_t count;
  HostError error;
};

// Which file an open handle or a name is: device and inode, or volume
// serial number and file ID.
struct FileIdentity {
  std::uint64_t volume;
  std::uint64_t index;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The access another user has to a file, in the host's own terms, so that
// new outputs never give away more than the data they are made from.
using AccessBits = std::uint32_t;
inline constexpr AccessBits kNoAccessLimit = 0xFFFFFFFFu;

// Replaces `name` in the current directory with a new, empty regular file
// for writing: an existing regular file of that name loses the name (its
// bytes, and any other name it has, are untouched) and a new file is made
// exclusively, never through a symbolic link. Fails with kNotRegularFile
// when `name` is a symbolic link, directory, FIFO or device, with the
// host's error when an existing file there may not be written by this
// user, and with the host's "exists" error when the name keeps coming back
// between removal and creation. The new file's access is at most `like`
// allows to others (see AccessOf); its owner may always read and write it.
Opened CreateNewFile(const char* name, AccessBits like);

// The access `file` gives to others, for CreateNewFile.
AccessBits AccessOf(FileHandle file);

// Takes from the open output `file` any access that `like` does not give
// (see AccessOf); its owner keeps reading and writing it. On a host whose
// AccessOf tells no limit there is nothing to take.
HostError LimitAccess(FileHandle file, AccessBits like);

// The file's size in bytes, or -1 when the host cannot tell (or it is no
// regular file, whose size counts no bytes).
std::int64_t SizeOf(FileHandle file);

// What changes whenever a file's bytes may have: its size, and its last
// modification and status change times (in the host's own units). A file
// rewritten in place at the same size, or removed and made again on a
// reused identity, has another version.
struct FileVersion {
  std::int64_t size;
  std::int64_t modified;
  std::int64_t changed;
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// False when the host cannot tell.
bool VersionOf(FileHandle file, FileVersion& version);

// False when the host cannot tell.
bool IdentityOf(FileHandle file, FileIdentity& identity);
// What `name` itself is, a symbolic link not followed.
bool IdentityOfName(const char* name, FileIdentity& identity);
bool IsSymbolicLink(const char* name);

// What one look at an open file tells: all the run asks of a data file,
// asked once at its open and passed along.
struct FileFacts {
  FileIdentity identity;
  FileVersion version;
  AccessBits access;  // as AccessOf
  bool identityKnown;
  bool versionKnown;
  bool reachedByLink;  // the name opened is a symbolic link (as IsSymbolicLink)
};

// The facts of an open file, as IdentityOf, VersionOf and AccessOf tell
// them (reachedByLink false); false when the host can tell none of them.
bool FactsOf(FileHandle file, FileFacts& facts);

// Opens an existing regular disk file read-only, following symbolic
// links, and tells its facts. Anything else (a directory, FIFO, device,
// ...) fails with kNotRegularFile and is never opened for reading, not
// even when it is swapped in under the name while this runs. On Windows
// the file is shared for reading, writing and deletion, so the database
// program is never hindered. Never blocks.
Opened OpenForReading(const char* name, FileFacts& facts);
inline Opened OpenForReading(const char* name) {
  FileFacts facts;
  return OpenForReading(name, facts);
}

// One read of up to `size` bytes at the file's position; 0 at its end.
Transfer ReadSome(FileHandle file, std::uint8_t* into, std::size_t size);
// One read of up to `size` bytes at `offset`, leaving the position alone.
Transfer ReadAt(FileHandle file, std::int64_t offset, std::uint8_t* into, std::size_t size);
// One write of `size` bytes; the count stored may be short.
Transfer WriteSome(FileHandle file, const std::uint8_t* from, std::size_t size);

// Returns 0, or the error of a failed close.
HostError CloseFile(FileHandle file);
// Closes a handle nothing was read from or written to, ignoring the
// outcome: such a close cannot lose anything.
void Release(FileHandle file);

}  // namespace korvald::host
