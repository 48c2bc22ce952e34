// floor: the least work a checker of a database directory can do. Opens the
// data files in the checker's order (QARBO000.DAT, QARBO001.DAT, ... up to
// the first missing number, then QARBO.DAT), reads each in 4096-byte read()
// calls until end of file, and prints the total number of bytes read.
// --block SIZE reads SIZE bytes a call instead (K suffix: KiB; at most
// kMaxBlock), for the floor of a program that reads in large pieces.
//
//   floor [--block SIZE] DIR

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kDefaultBlock = 4096;
constexpr std::size_t kMaxBlock = 1024 * 1024;
alignas(4096) char buffer[kMaxBlock];
std::size_t block = kDefaultBlock;

// "4096", "128K": bytes; 0 when it is not a size from 1 to kMaxBlock.
std::size_t parse_block(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text) return 0;
  unsigned long long bytes = v;
  if (*end == 'K' || *end == 'k') {
    bytes = v * 1024;
    ++end;
  }
  if (*end != '\0' || bytes == 0 || bytes > kMaxBlock) return 0;
  return static_cast<std::size_t>(bytes);
}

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
    const ssize_t n = ::read(fd, buffer, block);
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
  if (argc == 4 && std::strcmp(argv[1], "--block") == 0) {
    block = parse_block(argv[2]);
    if (block == 0) {
      std::fprintf(stderr, "floor: --block needs a size from 1 to 1024K\n");
      return 2;
    }
    argv += 2;
    argc -= 2;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor [--block SIZE] DIR\n");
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
