// floor: the least work a checker of a database directory can do. Opens the
// data files in the checker's order (QARBO000.DAT, QARBO001.DAT, ... up to
// the first missing number, then QARBO.DAT), reads each in 4096-byte read()
// calls until end of file, and prints the total number of bytes read.
//
//   floor DIR

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

char buffer[4096];

// Reads the file at `path` to its end, adding its size to `total`.
// Returns 1 when it does not exist, 0 on success, -1 on error.
int read_file(const char* path, unsigned long long& total) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT) return 1;
    std::fprintf(stderr, "floor: cannot open %s: %s\n", path, std::strerror(errno));
    return -1;
  }
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "floor: reading %s: %s\n", path, std::strerror(errno));
      ::close(fd);
      return -1;
    }
    total += static_cast<unsigned long long>(n);
  }
  if (::close(fd) != 0) {
    std::fprintf(stderr, "floor: closing %s: %s\n", path, std::strerror(errno));
    return -1;
  }
  return 0;
}

bool make_path(char* out, std::size_t size, const char* dir, const char* name) {
  const int n = std::snprintf(out, size, "%s/%s", dir, name);
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    std::fprintf(stderr, "floor: path too long: %s/%s\n", dir, name);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor DIR\n");
    return 2;
  }
  const char* dir = argv[1];
  char path[4096];
  char name[16];
  unsigned long long total = 0;
  for (unsigned i = 0; i <= 999; ++i) {
    std::snprintf(name, sizeof name, "QARBO%03u.DAT", i);
    if (!make_path(path, sizeof path, dir, name)) return 1;
    const int result = read_file(path, total);
    if (result < 0) return 1;
    if (result > 0) break;
  }
  if (!make_path(path, sizeof path, dir, "QARBO.DAT")) return 1;
  const int result = read_file(path, total);
  if (result < 0) return 1;
  if (result > 0) {
    std::fprintf(stderr, "floor: missing %s\n", path);
    return 1;
  }
  if (std::printf("%llu\n", total) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "floor: writing result: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
