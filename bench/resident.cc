// resident: how much of some files is in the page cache, for machines
// without fincore. Maps each file (without reading it) and asks mincore
// which of its pages are resident; prints the resident and the total
// bytes of all the files together.
//
//   resident FILE...

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Adds the file's resident and total bytes; false on error.
bool count_file(const char* path, unsigned long long& resident, unsigned long long& total) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "resident: cannot open %s: %s\n", path, std::strerror(errno));
    return false;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    std::fprintf(stderr, "resident: cannot look at %s: %s\n", path, std::strerror(errno));
    ::close(fd);
    return false;
  }
  const std::size_t size = static_cast<std::size_t>(info.st_size);
  total += size;
  if (size == 0) {
    ::close(fd);
    return true;
  }
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) {
    std::fprintf(stderr, "resident: cannot map %s: %s\n", path, std::strerror(errno));
    return false;
  }
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in((size + page - 1) / page);
  const bool asked = ::mincore(map, size, in.data()) == 0;
  if (!asked) std::fprintf(stderr, "resident: mincore %s: %s\n", path, std::strerror(errno));
  for (std::size_t i = 0; asked && i < in.size(); ++i) {
    if (in[i] & 1) resident += i + 1 == in.size() ? size - i * page : page;
  }
  ::munmap(map, size);
  return asked;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: resident FILE...\n");
    return 2;
  }
  unsigned long long resident = 0;
  unsigned long long total = 0;
  for (int i = 1; i < argc; ++i) {
    if (!count_file(argv[i], resident, total)) return 1;
  }
  std::printf("%llu %llu\n", resident, total);
  return 0;
}
