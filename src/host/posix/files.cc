#include "host/files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The regular-only open needs openat2 from the headers, and its refusal's
// error number as the generic Linux numbering gives it (the architectures
// that number errors otherwise define it, or go without).
#if __has_include(<linux/openat2.h>) && defined(SYS_openat2)
#include <linux/openat2.h>
#if defined(EFTYPE)
#define KORVALD_REGULAR_ONLY_OPEN 1
#define KORVALD_EFTYPE EFTYPE
#elif defined(__x86_64__) || defined(__aarch64__) || defined(__riscv) || defined(__i386__) || \
    defined(__arm__) || defined(__loongarch__)
#define KORVALD_REGULAR_ONLY_OPEN 1
#define KORVALD_EFTYPE 134
#endif
#endif
#ifndef KORVALD_REGULAR_ONLY_OPEN
#define KORVALD_REGULAR_ONLY_OPEN 0
#endif

#include "host/fault_injection.h"
#include "host/posix/path_only_open.h"

namespace korvald::host {
namespace {

// O_NONBLOCK keeps an open from waiting and O_NOCTTY keeps a terminal from
// becoming ours; neither affects the regular files we go on to use.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// O_EXCL: a new file or nothing, so no existing file is ever written into,
// whatever is swapped in under the name.
constexpr int kCreateFlags =
    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr mode_t kOwnerReadWrite = 0600;
constexpr mode_t kReadWriteForAll = 0666;  // narrowed by the umask
constexpr mode_t kPermissionBits = 0777;
// Attempts at replacing an output whose name keeps being made again.
constexpr int kCreateAttempts = 8;

Transfer Moved(ssize_t n) { return n < 0 ? Transfer{-1, errno} : Transfer{n, 0}; }

constexpr std::int64_t kNanoseconds = 1'000'000'000;

FileIdentity IdentityIn(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

FileVersion VersionIn(const struct stat& info) {
  return {static_cast<std::int64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNanoseconds + info.st_mtim.tv_nsec,
          static_cast<std::int64_t>(info.st_ctim.tv_sec) * kNanoseconds + info.st_ctim.tv_nsec};
}

FileFacts FactsIn(const struct stat& info, bool reachedByLink) {
  return {IdentityIn(info), VersionIn(info),
          static_cast<AccessBits>(info.st_mode & kPermissionBits), true, true, reachedByLink};
}

#if KORVALD_REGULAR_ONLY_OPEN
// The open that refuses anything but a regular file by itself (Linux 7.2
// on), before any driver sees it: one call instead of a path-only open,
// a look and a reopen. The flag and its error are spelled out for older
// headers.
constexpr __u64 kOpenRegularOnly = __u64{1} << 32;
constexpr int kNotRegularError = KORVALD_EFTYPE;

int OpenRegularOnly(const char* name, int extraFlags) {
  struct open_how how {};
  how.flags = static_cast<__u64>(static_cast<unsigned>(kReadFlags | extraFlags)) | kOpenRegularOnly;
  return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, name, &how, sizeof how));
}

// Whether this kernel honours the flag, asked once: "/" is no regular
// file, so a kernel that knows the flag refuses it with its own error. A
// kernel (or a sandbox between) that gives the root a descriptor ignores
// the flag, and its open would reach a FIFO's or a device's driver: the
// path-only way is taken for every file instead.
enum class Honoured : std::uint8_t { kNotKnownYet, kYes, kNo };
Honoured g_regularOnlyOpen = Honoured::kNotKnownYet;

// An answer that holds for the process; kNotKnownYet when the call failed
// for want of something (a descriptor, memory), which the next asks again.
Honoured AskWhetherRegularOnlyOpenIsHonoured() {
  const int fd = OpenRegularOnly("/", 0);
  if (fd >= 0) {
    close(fd);
    return Honoured::kNo;
  }
  if (errno == kNotRegularError) return Honoured::kYes;
  const bool unknownCall = errno == ENOSYS || errno == EINVAL || errno == E2BIG || errno == EPERM;
  return unknownCall ? Honoured::kNo : Honoured::kNotKnownYet;
}

bool RegularOnlyOpenHonoured() {
  if (g_regularOnlyOpen == Honoured::kNotKnownYet) {
    g_regularOnlyOpen = AskWhetherRegularOnlyOpenIsHonoured();
  }
  return g_regularOnlyOpen == Honoured::kYes;
}
#else
constexpr int kNotRegularError = -1;  // never an errno
int OpenRegularOnly(const char*, int) {
  errno = ENOSYS;
  return -1;
}
bool RegularOnlyOpenHonoured() { return false; }
#endif

// Reopens the file a path-only descriptor refers to. Through /proc the
// same inode is opened, so nothing swapped in under the name in between
// can be; without /proc the name is opened again and must still lead to
// the file checked.
int ReopenForReading(int pathOnly, const char* name, const struct stat& checked,
                     struct stat& opened) {
  char path[48];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", pathOnly);
  int fd = open(path, kReadFlags);
  if (fd < 0 && errno == ENOENT) fd = open(name, kReadFlags);
  if (fd < 0) return -1;
  if (fstat(fd, &opened) != 0 || opened.st_dev != checked.st_dev ||
      opened.st_ino != checked.st_ino) {
    close(fd);
    errno = 0;
    return -1;
  }
  return fd;
}

// Makes room for a new file at `name`: nothing is there, or a regular file
// this user may write is there and loses its name (replacing it takes
// nothing the user could not have changed anyway). Returns 0, or
// kNotRegularFile or the host's error, leaving the name as it was.
HostError ReplaceableOrAbsent(const char* name) {
  struct stat info;
  if (lstat(name, &info) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISREG(info.st_mode)) return kNotRegularFile;
  // Gone again meanwhile: as good as absent.
  if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) return errno == ENOENT ? 0 : errno;
  if (unlink(name) != 0 && errno != ENOENT) return errno;
  return 0;
}

}  // namespace

Opened OpenThroughPathOnly(const char* name, FileFacts& facts) {
  // A path-only descriptor opens nothing: a device or FIFO under the name
  // is looked at without its driver ever seeing an open.
  const int pathOnly = open(name, O_PATH | O_CLOEXEC);
  if (pathOnly < 0) return {kNoFile, errno};
  struct stat info;
  if (fstat(pathOnly, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(pathOnly);
    return {kNoFile, kNotRegularFile};
  }
  struct stat opened;
  const int fd = ReopenForReading(pathOnly, name, info, opened);
  const int error = errno;
  close(pathOnly);
  if (fd < 0) return {kNoFile, error != 0 ? error : kNotRegularFile};
  facts = FactsIn(opened, IsSymbolicLink(name));
  return {fd, 0};
}

Opened OpenForReading(const char* name, FileFacts& facts) {
  if (HostError error = faults::Inject(faults::Operation::kOpen); error != 0)
    return {kNoFile, error};
  if (!RegularOnlyOpenHonoured()) return OpenThroughPathOnly(name, facts);
  // Not following a link first tells, in the same call, that the name is
  // none; a name the kernel refuses so is a link or no regular file, and
  // following it tells which.
  bool reachedByLink = false;
  int fd = OpenRegularOnly(name, O_NOFOLLOW);
  if (fd < 0 && errno == kNotRegularError) {
    reachedByLink = true;
    fd = OpenRegularOnly(name, 0);
  }
  if (fd < 0) {
    if (errno == kNotRegularError) return {kNoFile, kNotRegularFile};
    if (errno == ENOENT) return {kNoFile, ENOENT};
    // A kernel without that open, or a failure whose cause the path-only
    // look tells as it always has.
    return OpenThroughPathOnly(name, facts);
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    return {kNoFile, error};
  }
  // The kernel said it refuses the rest; what is read must be a regular
  // file whatever it said.
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return {kNoFile, kNotRegularFile};
  }
  facts = FactsIn(info, reachedByLink);
  return {fd, 0};
}

Opened CreateNewFile(const char* name, AccessBits like) {
  if (HostError error = faults::Inject(faults::Operation::kCreate); error != 0)
    return {kNoFile, error};
  const mode_t mode = kReadWriteForAll & (static_cast<mode_t>(like) | kOwnerReadWrite);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    if (HostError error = ReplaceableOrAbsent(name); error != 0) return {kNoFile, error};
    const int fd = open(name, kCreateFlags, mode);
    if (fd >= 0) return {fd, 0};
    if (errno != EEXIST) return {kNoFile, errno};
  }
  return {kNoFile, EEXIST};
}

HostError LimitAccess(FileHandle file, AccessBits like) {
  struct stat info;
  if (fstat(static_cast<int>(file), &info) != 0) return errno;
  const mode_t now = info.st_mode & kPermissionBits;
  const mode_t limited = now & (static_cast<mode_t>(like) | kOwnerReadWrite);
  if (limited == now) return 0;
  return fchmod(static_cast<int>(file), limited) == 0 ? 0 : errno;
}

AccessBits AccessOf(FileHandle file) {
  struct stat info;
  if (fstat(static_cast<int>(file), &info) != 0) return kNoAccessLimit;
  return static_cast<AccessBits>(info.st_mode & kPermissionBits);
}

std::int64_t SizeOf(FileHandle file) {
  struct stat info;
  // Only a regular file's size is the count of its bytes.
  if (fstat(static_cast<int>(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool VersionOf(FileHandle file, FileVersion& version) {
  struct stat info;
  if (fstat(static_cast<int>(file), &info) != 0) return false;
  version = VersionIn(info);
  return true;
}

bool IdentityOf(FileHandle file, FileIdentity& identity) {
  struct stat info;
  if (fstat(static_cast<int>(file), &info) != 0) return false;
  identity = IdentityIn(info);
  return true;
}

bool FactsOf(FileHandle file, FileFacts& facts) {
  struct stat info;
  if (fstat(static_cast<int>(file), &info) != 0) {
    facts = {{}, {}, kNoAccessLimit, false, false, false};
    return false;
  }
  facts = FactsIn(info, false);
  return true;
}

bool IdentityOfName(const char* name, FileIdentity& identity) {
  struct stat info;
  if (lstat(name, &info) != 0) return false;
  identity = IdentityIn(info);
  return true;
}

bool IsSymbolicLink(const char* name) {
  struct stat info;
  return lstat(name, &info) == 0 && S_ISLNK(info.st_mode);
}

// Not counted by the test build's fault layer: the window counts the
// blocks it asks for instead (window/block_reader.h).
Transfer ReadSome(FileHandle file, std::uint8_t* into, std::size_t size) {
  ssize_t n;
  do {
    n = read(static_cast<int>(file), into, size);
  } while (n < 0 && errno == EINTR);
  return Moved(n);
}

Transfer ReadAt(FileHandle file, std::int64_t offset, std::uint8_t* into, std::size_t size) {
  if (HostError error = faults::Inject(faults::Operation::kRead); error != 0) return {-1, error};
  ssize_t n;
  do {
    n = pread(static_cast<int>(file), into, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return Moved(n);
}

Transfer WriteSome(FileHandle file, const std::uint8_t* from, std::size_t size) {
  if (HostError error = faults::Inject(faults::Operation::kWrite); error != 0) {
    if (error == faults::kShortWrite) return {static_cast<std::int64_t>(size / 2), 0};
    return {-1, error};
  }
  ssize_t n;
  do {
    n = write(static_cast<int>(file), from, size);
  } while (n < 0 && errno == EINTR);
  return Moved(n);
}

HostError CloseFile(FileHandle file) {
  if (HostError error = faults::Inject(faults::Operation::kClose); error != 0) {
    close(static_cast<int>(file));
    return error;
  }
  // On Linux the descriptor is gone even when close reports EINTR.
  if (close(static_cast<int>(file)) != 0 && errno != EINTR) return errno;
  return 0;
}

void Release(FileHandle file) { close(static_cast<int>(file)); }

}  // namespace korvald::host
