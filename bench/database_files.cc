/*
 * Clears a directory of earlier data files and writes new ones into it, reporting a failure on
 * standard error and returning false. IsDataFileName picks what PrepareDirectory removes, so it
 * has to accept the names DataFileName makes. PrepareDirectory must run before the first
 * WriteDataFile, or it would delete new files.
 */
#include "database_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace korvald::bench {
namespace {

constexpr std::string_view kPrefix = "QARBO";
constexpr std::size_t kNumberDigits = 3;
constexpr std::string_view kExtension = ".DAT";
constexpr std::size_t kNumberedNameLength = kPrefix.size() + kNumberDigits + kExtension.size();

bool IsDataFileName(std::string_view name) {
  if (name == "QARBO.DAT") return true;
  // The length is tested first because substr throws when its start lies past the end of a short
  // name.
  if (name.size() != kNumberedNameLength || name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(kPrefix.size() + kNumberDigits) != kExtension) {
    return false;
  }
  for (const char c : name.substr(kPrefix.size(), kNumberDigits)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool PrepareDirectory(const std::string& dir) {
  // An existing directory is fine. EEXIST also comes back for a plain file of that name, which
  // opendir then rejects.
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "gen_database: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
    return false;
  }
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    std::fprintf(stderr, "gen_database: cannot open directory %s: %s\n", dir.c_str(),
                 std::strerror(errno));
    return false;
  }
  // Names are collected first and removed after the scan, since readdir need not give consistent
  // results while entries disappear.
  std::vector<std::string> stale;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno, cleared before the call,
    // tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(d);
    if (entry == nullptr) break;
    if (IsDataFileName(entry->d_name)) stale.emplace_back(entry->d_name);
  }
  // Saved now because closedir may change errno.
  const int readErrno = errno;
  if (::closedir(d) != 0) {
    std::fprintf(stderr, "gen_database: closing directory %s: %s\n", dir.c_str(),
                 std::strerror(errno));
    return false;
  }
  if (readErrno != 0) {
    std::fprintf(stderr, "gen_database: reading directory %s: %s\n", dir.c_str(),
                 std::strerror(readErrno));
    return false;
  }
  for (const auto& name : stale) {
    const std::string path = dir + "/" + name;
    if (::unlink(path.c_str()) != 0) {
      std::fprintf(stderr, "gen_database: cannot remove %s: %s\n", path.c_str(),
                   std::strerror(errno));
      return false;
    }
  }
  return true;
}

std::string DataFileName(const FilePlan& file) {
  char name[32];
  if (file.last) {
    std::snprintf(name, sizeof name, "QARBO.DAT");
  } else {
    // Index 7 gives QARBO007.DAT. MakePlan keeps the index below 1000, so the number stays at the
    // three digits IsDataFileName expects.
    std::snprintf(name, sizeof name, "QARBO%03u.DAT", file.index);
  }
  return name;
}

bool WriteDataFile(const std::string& dir, const std::string& name, const unsigned char* bytes,
                   std::size_t size) {
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "gen_database: cannot create %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  if (std::fwrite(bytes, 1, size, f) != size) {
    std::fprintf(stderr, "gen_database: writing %s: %s\n", path.c_str(), std::strerror(errno));
    std::fclose(f);
    return false;
  }
  // Buffered bytes may reach the disk only here, so a full disk can first show up as a failed
  // close.
  if (std::fclose(f) != 0) {
    std::fprintf(stderr, "gen_database: closing %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace korvald::bench
