/*
 * Remembers the current directory so that a run can leave it and come back, and locks it against
 * other runs. HoldCurrentDirectory keeps a descriptor and a path as text; going back uses only the
 * descriptor, so a cut or empty path does no harm there. Held directories and locks keep their
 * descriptor until their release call, which resets the handle to kNoFile so that a second release
 * does nothing.
 */
#include "host/directories.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/fault_injection.h"

namespace korvald::host {
namespace {

// A directory tree deeper than this is not named by walking up.
constexpr int kDeepestWalk = 1 << 16;

struct Shown {
  std::array<char, kHeldPathCapacity>& text;
  std::size_t length;
};

// Puts "/" and `name` in front of what is shown, keeping the first bytes.
void Prepend(Shown& s, const char* name) {
  const std::size_t add = 1 + std::strlen(name);
  const std::size_t room = s.text.size() - 1;
  // What no longer fits is cut from the end: with a 10-byte buffer (room 9), 6 bytes shown and a
  // piece of 5, kept is 4 and the length becomes 9.
  const std::size_t kept = s.length + add > room ? (add >= room ? 0 : room - add) : s.length;
  std::memmove(s.text.data() + (add < room ? add : room), s.text.data(), kept);
  char piece[NAME_MAX + 2];
  piece[0] = '/';
  std::memcpy(piece + 1, name, add - 1);
  std::memcpy(s.text.data(), piece, add < room ? add : room);
  s.length = (add < room ? add : room) + kept;
  s.text[s.length] = '\0';
}

bool SameDirectory(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Finds in `parent` the name of the directory `child` and puts it in front.
bool PrependNameIn(int parent, const struct stat& child, Shown& s) {
  // closedir also closes the descriptor given to fdopendir, so the listing gets a duplicate and
  // parent stays open for fstatat and the caller.
  const int listed = dup(parent);
  if (listed < 0) return false;
  DIR* dir = fdopendir(listed);
  if (dir == nullptr) {
    close(listed);
    return false;
  }
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info;
    // Device and inode come from fstatat because at a mount point readdir's inode number is that
    // of the covered directory. Links are not followed, so a link to the child does not pass for
    // it.
    if (fstatat(parent, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameDirectory(info, child)) {
      Prepend(s, entry->d_name);
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

// The path of the current directory found by walking up by descriptor,
// for one too long for getcwd to give.
bool NameByWalkingUp(Shown& s) {
  int current = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (current < 0) return false;
  bool named = false;
  for (int depth = 0; depth < kDeepestWalk; ++depth) {
    struct stat here, above;
    const int parent = openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0 || fstat(current, &here) != 0 || fstat(parent, &above) != 0) {
      if (parent >= 0) close(parent);
      break;
    }
    if (SameDirectory(here, above)) {  // the root
      close(parent);
      named = true;
      break;
    }
    const bool found = PrependNameIn(parent, here, s);
    close(current);
    current = parent;
    if (!found) break;
  }
  // On each way out of the loop, current is the one descriptor still open.
  close(current);
  return named;
}

void RecordPath(HeldDirectory& d) {
  Shown s{d.path, 0};
  d.path[0] = '\0';
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) != nullptr) {
    const std::size_t n = std::strlen(cwd);
    s.length = n < d.path.size() - 1 ? n : d.path.size() - 1;
    std::memcpy(d.path.data(), cwd, s.length);
    d.path[s.length] = '\0';
    return;
  }
  if (errno != ENAMETOOLONG && errno != ERANGE) return;  // removed: no name
  if (!NameByWalkingUp(s)) d.path[0] = '\0';
}

}  // namespace

HostError HoldCurrentDirectory(HeldDirectory& d) {
  d.handle = kNoFile;
  d.path[0] = '\0';
  if (HostError error = faults::Inject(faults::Operation::kCurrentDirectory); error != 0)
    return error;
  // O_PATH is enough for fstat and fchdir, and needs no read permission on the directory itself.
  const int fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  d.handle = fd;
  // Finding no path is not a failure: path stays empty and the hold still stands.
  RecordPath(d);
  return 0;
}

HostError ReturnToHeldDirectory(const HeldDirectory& d) {
  if (HostError error = faults::Inject(faults::Operation::kChangeDirectory); error != 0)
    return error;
  if (d.handle == kNoFile) return ENOENT;
  struct stat info;
  if (fstat(static_cast<int>(d.handle), &info) != 0) return errno;
  // A removed directory lives on through its descriptor and fchdir could still enter it, so the
  // link count is checked first.
  if (info.st_nlink == 0) return ENOENT;  // removed while we were away
  return fchdir(static_cast<int>(d.handle)) == 0 ? 0 : errno;
}

void ReleaseHeldDirectory(HeldDirectory& d) {
  if (d.handle != kNoFile) close(static_cast<int>(d.handle));
  d.handle = kNoFile;
}

HostError ChangeDirectory(const char* path) {
  if (HostError error = faults::Inject(faults::Operation::kChangeDirectory); error != 0)
    return error;
  return chdir(path) == 0 ? 0 : errno;
}

HostError SelectDrive(char) { return ENOENT; }

HostError EnterNamedDirectory(const char* path) { return ChangeDirectory(path); }

LockOutcome LockCurrentDirectory(DirectoryLock& lock) {
  lock.handle = kNoFile;
  lock.error = 0;
  // flock refuses an O_PATH descriptor, so this open needs read permission, unlike the one in
  // HoldCurrentDirectory.
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // Out of descriptors is this run's trouble, not the file system's:
    // running unlocked would hide it.
    lock.error = errno;
    return errno == EMFILE || errno == ENFILE ? LockOutcome::kFailed : LockOutcome::kUnsupported;
  }
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    lock.handle = fd;
    return LockOutcome::kHeld;
  }
  const int error = errno;
  close(fd);
  return error == EWOULDBLOCK ? LockOutcome::kBusy : LockOutcome::kUnsupported;
}

void ReleaseDirectoryLock(DirectoryLock& lock) {
  // The flock belongs to the open file, so closing its last descriptor drops it without LOCK_UN.
  if (lock.handle != kNoFile) close(static_cast<int>(lock.handle));
  lock.handle = kNoFile;
}

std::size_t ShownBytes(std::string_view native, char* out, std::size_t capacity) {
  const std::size_t n = native.size() < capacity ? native.size() : capacity;
  std::memcpy(out, native.data(), n);
  return n;
}

std::size_t NativeLengthOfShown(std::string_view native, std::size_t shown) {
  // Names are shown as their native bytes, so both counts agree up to the name's end: 8 shown of a
  // 5-byte name gives 5.
  return native.size() < shown ? native.size() : shown;
}

}  // namespace korvald::host
