/*
 * Implements the tests' conversions between readable text and data bytes, their file helpers, and
 * objects that change the surroundings for a scope and put them back in their destructors: a
 * temporary directory, the current directory, the effective user, a tree too deep for a path.
 * Failed system calls are mostly turned into std::runtime_error with the text of errno, so code
 * that cleans up before throwing has to preserve errno. The effective user and the current
 * directory belong to the whole process, so such objects must be destroyed in reverse order of
 * their making.
 */
#include "test_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace korvald::testing {
namespace {

struct Mapping {
  std::string_view utf8;
  char byte;
};

// Read in both directions, by Cp437() and Readable(), so texts and bytes must each stay unique.
constexpr Mapping kMappings[] = {
    {"\u00AB", '\xAE'}, {"\u00BB", '\xAF'}, {"\u00B7", '\xFA'},
    {"\u2500", '\xC4'}, {"\u00FF", '\xFF'},
};

// A differing stretch is shown this long in a failure message.
constexpr std::size_t kShownBytes = 60;

// Each level adds 101 characters to the path, the slash included: 41 levels add 4141, more than
// Linux's usual limit of 4096, while one name stays well under the usual 255.
const std::string kNestedName(100, 'n');

// `errno` must still be that of the failed call when this runs.
void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Closes `fd` without losing the errno of the failure that came before.
void CloseKeepingError(int fd) {
  const int error = errno;
  close(fd);
  errno = error;
}

}  // namespace

std::string Cp437(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    bool mapped = false;
    for (const Mapping& m : kMappings) {
      // substr shortens itself at the end of the text, so no bounds check is needed. "«PG»" is six
      // bytes of UTF-8 and becomes four: 0xAE, P, G, 0xAF.
      if (utf8.substr(i, m.utf8.size()) == m.utf8) {
        out.push_back(m.byte);
        i += m.utf8.size();
        mapped = true;
        break;
      }
    }
    // One byte at a time, so a multi-byte character outside the table passes through unchanged.
    if (!mapped) out.push_back(utf8[i++]);
  }
  return out;
}

std::string Readable(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    bool mapped = false;
    for (const Mapping& m : kMappings) {
      if (c == m.byte) {
        out += m.utf8;
        mapped = true;
      }
    }
    if (mapped) continue;
    if (c == '\r') {
      out += "<CR>";
    } else if (c == '\t') {
      out += "<TAB>";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvald-test-XXXXXX").string();
  // mkdtemp writes the generated name over the X's in place, which is why it gets a writable
  // string and why `pattern` is the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only entries behind; give them back first.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // The walk yields a directory before it descends into it, so the permissions added here are in
    // place when it is opened, and later when remove_all empties it.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

InDirectory::InDirectory(const std::string& path) {
  // Remembered before the change. If the change throws, the destructor does not run, and the old
  // directory is still current.
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path);
}

InDirectory::~InDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

namespace {

// Reads errno, so a caller that undoes earlier steps first must restore it before calling.
[[noreturn]] void Refused(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

std::string UnprivilegedUserUnavailable() {
  try {
    // Built and destroyed at once: the constructor tries the whole change, the destructor reverses
    // it, and a refusal's message becomes the answer.
    AsUnprivilegedUser probe;
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

void GiveToUnprivilegedUser(const TempDir& temp, std::string_view below) {
  if (geteuid() != 0) return;
  // 0711 lets other users pass through to a name they know, but not list the directory.
  if (chmod(temp.path().c_str(), 0711) != 0) Refused("chmod " + temp.path());
  const std::string top = below.empty() ? temp.path() : temp / below;
  const auto give = [](const std::string& path) {
    // lchown changes a symbolic link itself, not its target, which may lie outside the temporary
    // directory.
    if (lchown(path.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) Refused("lchown " + path);
  };
  give(top);
  // symlink_status does not follow a link, so a `top` that is a link to a directory is not walked.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(top))) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    give(entry.path().string());
  }
}

AsUnprivilegedUser::AsUnprivilegedUser() {
  if (geteuid() != 0) return;
  // A size of 0 asks just for the count; the second call fills the list. A negative count is held
  // at 0 for the vector and refused on the line after it.
  const int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(count > 0 ? count : 0));
  if (count < 0 || getgroups(count, groups.data()) != count) Refused("getgroups");
  group_ = getegid();
  groups_.assign(groups.begin(), groups.end());
  // The groups first: only root may change them.
  if (setgroups(0, nullptr) != 0) Refused("cannot drop the supplementary groups");
  // The group before the user: once the effective user is no longer root, setegid to this group
  // would be refused. The destructor does not run when a constructor throws, so each failure
  // undoes the earlier steps here, with errno saved across the undoing.
  if (setegid(kUnprivilegedId) != 0) {
    const int error = errno;
    setgroups(groups.size(), groups.data());
    errno = error;
    Refused("cannot take group " + std::to_string(kUnprivilegedId));
  }
  if (seteuid(kUnprivilegedId) != 0) {
    const int error = errno;
    setegid(group_);
    setgroups(groups.size(), groups.data());
    errno = error;
    Refused("cannot take user " + std::to_string(kUnprivilegedId));
  }
  // Set once all three changes have succeeded; otherwise the destructor has nothing to reverse.
  changed_ = true;
}

AsUnprivilegedUser::~AsUnprivilegedUser() {
  if (!changed_) return;
  const std::vector<gid_t> groups(groups_.begin(), groups_.end());
  // The rest of the test program must not go on as another user.
  if (seteuid(0) != 0 || setegid(group_) != 0 || setgroups(groups.size(), groups.data()) != 0) {
    std::perror("cannot become root again");
    std::abort();
  }
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // istreambuf_iterator copies the raw bytes, white space included, where istream_iterator would
  // skip it.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // When one text is the beginning of the other, this stops at the shorter one's size: "abc"
  // against "abcd" gives offset 3 and shows "" instead of "d".
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size()
         << " were expected, first difference at offset " << at << ": \""
         << Readable(actual.substr(at, kShownBytes)) << "\" instead of \""
         << Readable(expected.substr(at, kShownBytes)) << "\"";
}

void WriteSparseFile(const std::string& path, std::int64_t size,
                     const std::vector<std::pair<std::int64_t, std::string>>& pieces) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0, "open " + path);
  // Setting the size without writing leaves the file one hole; the pieces then fill in parts of
  // it. A piece that reaches past `size` makes the file longer.
  bool ok = ftruncate(fd, size) == 0;
  for (auto piece = pieces.begin(); ok && piece != pieces.end(); ++piece) {
    const std::string& bytes = piece->second;
    ok = pwrite(fd, bytes.data(), bytes.size(), piece->first) == static_cast<ssize_t>(bytes.size());
  }
  if (!ok) CloseKeepingError(fd);
  Check(ok, "write " + path);
  Check(close(fd) == 0, "close " + path);
}

DirectoryBeyondPathLimit::DirectoryBeyondPathLimit(const std::string& base, int levels)
    : base_(base), levels_(levels), path_(base) {
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Check(fd >= 0, "open " + base);
  for (int i = 0; i < levels; ++i) {
    const bool made = mkdirat(fd, kNestedName.c_str(), 0755) == 0;
    // No openat after a failed mkdirat, so errno still names the first failure. A directory that
    // already exists counts as one.
    const int next =
        made ? openat(fd, kNestedName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    CloseKeepingError(fd);
    Check(next >= 0, "make nested directory " + std::to_string(i + 1));
    fd = next;
    path_ += "/" + kNestedName;
  }
  deepest_ = fd;
}

DirectoryBeyondPathLimit::~DirectoryBeyondPathLimit() {
  // The deepest directory's files first, then each level from the bottom.
  // A destructor cannot report; what stays behind is under the base.
  if (DIR* dir = fdopendir(dup(deepest_))) {
    std::vector<std::string> names;
    while (const dirent* d = readdir(dir)) {
      const std::string name = d->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) unlinkat(deepest_, name.c_str(), 0);
  }
  close(deepest_);
  // fds[i] is the directory at level i, with the base at 0. Opening stops at the first failure,
  // which leaves one -1 at the end of the list.
  std::vector<int> fds{open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  for (int i = 0; i < levels_ && fds.back() >= 0; ++i) {
    fds.push_back(openat(fds.back(), kNestedName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  for (std::size_t i = fds.size() - 1; i > 0; --i) {
    // A level is removed through its parent's descriptor, deepest first, since a directory must be
    // empty to go. With three levels, fds[2] removes the third, fds[1] the second and fds[0] the
    // first.
    if (fds[i] >= 0) close(fds[i]);
    if (fds[i - 1] >= 0) unlinkat(fds[i - 1], kNestedName.c_str(), AT_REMOVEDIR);
  }
  if (fds[0] >= 0) close(fds[0]);
}

void DirectoryBeyondPathLimit::WriteFile(const std::string& name, std::string_view bytes) const {
  const int fd = openat(deepest_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0, "create " + name);
  // Written with a single call; a short count is treated as failure.
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (!written) CloseKeepingError(fd);
  Check(written, "write " + name);
  Check(close(fd) == 0, "close " + name);
}

std::optional<std::string> DirectoryBeyondPathLimit::ReadFile(const std::string& name) const {
  const int fd = openat(deepest_, name.c_str(), O_RDONLY | O_CLOEXEC);
  // Just a missing file gives nullopt; other failures to open throw below.
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  Check(fd >= 0, "open " + name);
  std::string bytes;
  char chunk[65536];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(n));
  // read returns 0 at the end of the file and -1 on an error, so any other value than 0 here is a
  // failure.
  if (n != 0) CloseKeepingError(fd);
  Check(n == 0, "read " + name);
  Check(close(fd) == 0, "close " + name);
  return bytes;
}
}  // namespace korvald::testing
