// floor: the least work a checker of a database directory can do. Opens the
// data files in the checker's order (QARBO000.DAT, QARBO001.DAT, ... up to
// the first missing number, then QARBO.DAT), reads each in 4096-byte read()
// calls until end of file, and prints the total number of bytes read.
// --block SIZE reads SIZE bytes a call instead (K suffix: KiB; at most
// kMaxBlock), for the floor of a program that reads in large pieces.
// --mmap maps each file whole (its pages mapped at once) and reads one
// byte of every 64-byte cache line: no copy, no read call, the memory's
// own speed, the physical limit of any program that looks at every byte.
// Mapping the pages costs more than reading them (a page table entry per
// 4 KiB), so it also prints, after the bytes, the nanoseconds of the
// cache-line loops alone: that is the limit.
//
//   floor [--block SIZE | --mmap] DIR

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kDefaultBlock = 4096;
constexpr std::size_t kMaxBlock = 1024 * 1024;
constexpr std::size_t kCacheLine = 64;
alignas(4096) char buffer[kMaxBlock];
std::size_t block = kDefaultBlock;
bool mapped = false;
// What the cache-line loop read, kept so that the loop is not optimised away.
volatile unsigned char touched;
// The time spent in the cache-line loops.
std::chrono::nanoseconds touching{0};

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

// Maps the open file `fd` and touches every cache line of it, adding its
// size to `total`. Returns 0 on success, -1 on error.
int touch_file(int fd, const char* path, unsigned long long& total) {
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    std::fprintf(stderr, "floor: cannot look at %s: %s\n", path, std::strerror(errno));
    return -1;
  }
  const std::size_t size = static_cast<std::size_t>(info.st_size);
  if (size == 0) return 0;
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (map == MAP_FAILED) {
    std::fprintf(stderr, "floor: cannot map %s: %s\n", path, std::strerror(errno));
    return -1;
  }
  const unsigned char* bytes = static_cast<const unsigned char*>(map);
  unsigned char sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < size; at += kCacheLine) {
    sum = static_cast<unsigned char>(sum + bytes[at]);
  }
  touched = sum;
  touching += std::chrono::steady_clock::now() - start;
  ::munmap(map, size);
  total += size;
  return 0;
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
  if (mapped) {
    const int result = touch_file(fd, path, total);
    ::close(fd);
    return result;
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
  } else if (argc == 3 && std::strcmp(argv[1], "--mmap") == 0) {
    mapped = true;
    ++argv;
    --argc;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor [--block SIZE | --mmap] DIR\n");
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
  const long long touchedNs = static_cast<long long>(touching.count());
  const int printed =
      mapped ? std::printf("%llu %lld\n", total, touchedNs) : std::printf("%llu\n", total);
  if (printed < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "floor: writing result: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
