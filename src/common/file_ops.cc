#include "common/file_ops.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fault_injection.h"

namespace korvald::common {
namespace {

// O_NONBLOCK keeps an open of a FIFO or device from waiting and O_NOCTTY
// keeps a terminal from becoming ours; neither affects the regular files we
// go on to use.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// No O_TRUNC: the file is emptied only once it is known to be ours alone.
constexpr int kCreateFlags =
    O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr mode_t kCreateMode = 0666;  // narrowed by the user's umask

bool IsRegularFile(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

OpenResult Opened(int fd) {
  if (fd < 0) return {-1, errno};
  if (!IsRegularFile(fd)) {
    Release(fd);
    return {-1, kNotRegularFile};
  }
  return {fd, 0};
}

// Looks before opening, so a device under a data or output name is never
// opened at all (opening some devices has effects of its own). The check
// after the open still decides: the name may change in between.
bool NamesSomethingElse(const char* name, bool followLink) {
  struct stat info;
  const int found = followLink ? stat(name, &info) : lstat(name, &info);
  return found == 0 && !S_ISREG(info.st_mode);
}

}  // namespace

OpenResult OpenRegularForReading(const char* name) {
  if (int error = faults::Inject(faults::Operation::kOpen); error != 0) return {-1, error};
  if (NamesSomethingElse(name, true)) return {-1, kNotRegularFile};
  return Opened(open(name, kReadFlags));
}

OpenResult CreateRegularForWriting(const char* name) {
  if (int error = faults::Inject(faults::Operation::kCreate); error != 0) return {-1, error};
  if (NamesSomethingElse(name, false)) return {-1, kNotRegularFile};
  const OpenResult opened = Opened(open(name, kCreateFlags, kCreateMode));
  if (opened.fd < 0) return opened;
  // A second name for the same file (a hard link, perhaps to a data file)
  // would have its bytes replaced by ours: refuse it untouched.
  struct stat info;
  if (fstat(opened.fd, &info) != 0 || info.st_nlink != 1) {
    Release(opened.fd);
    return {-1, kNotRegularFile};
  }
  if (ftruncate(opened.fd, 0) != 0) {
    const int error = errno;
    Release(opened.fd);
    return {-1, error};
  }
  return opened;
}

bool IsSameFile(int fd, const char* name) {
  struct stat open_file, named;
  return fstat(fd, &open_file) == 0 && lstat(name, &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

void Release(int fd) { close(fd); }

ssize_t ReadSome(int fd, std::uint8_t* into, std::size_t size) {
  if (int error = faults::Inject(faults::Operation::kRead); error != 0) {
    errno = error;
    return -1;
  }
  ssize_t n;
  do {
    n = read(fd, into, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t WriteSome(int fd, const std::uint8_t* from, std::size_t size) {
  if (int error = faults::Inject(faults::Operation::kWrite); error != 0) {
    if (error == faults::kShortWrite) return size > 0 ? static_cast<ssize_t>(size / 2) : 0;
    errno = error;
    return -1;
  }
  ssize_t n;
  do {
    n = write(fd, from, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

int CloseFile(int fd) {
  if (int error = faults::Inject(faults::Operation::kClose); error != 0) {
    close(fd);
    return error;
  }
  // On Linux the descriptor is gone even when close reports EINTR.
  if (close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

int ChangeDirectory(const char* path) {
  if (int error = faults::Inject(faults::Operation::kChangeDirectory); error != 0) return error;
  return chdir(path) == 0 ? 0 : errno;
}

int CurrentDirectory(char* into, std::size_t size) {
  if (int error = faults::Inject(faults::Operation::kCurrentDirectory); error != 0) return error;
  return getcwd(into, size) != nullptr ? 0 : errno;
}

int OpenCurrentDirectory() {
  if (faults::Inject(faults::Operation::kCurrentDirectory) != 0) return -1;
  return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int ChangeDirectoryTo(int fd) {
  if (int error = faults::Inject(faults::Operation::kChangeDirectory); error != 0) return error;
  return fchdir(fd) == 0 ? 0 : errno;
}

}  // namespace korvald::common
