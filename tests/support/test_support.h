// Shared helpers for the tests: a readable notation for data bytes, byte
// comparisons that stay readable, temporary directories, and whole-file
// reads and writes.
#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvald::testing {

// Turns readable UTF-8 into the code page 437 bytes the program handles:
// « » · ─ ÿ become 0xAE 0xAF 0xFA 0xC4 0xFF; everything else is copied.
std::string Cp437(std::string_view utf8);

// The other way round, for readable failure messages; CR and TAB are
// shown as <CR> and <TAB>.
std::string Readable(std::string_view cp437);

// Compares byte strings that may be large; a failure names the sizes and
// the first differing offset instead of printing both.
::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected);

// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// Changes into a directory for the life of the object.
class InDirectory {
 public:
  explicit InDirectory(const std::string& path);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::string previous_;
};

// Tests of what a user without privileges meets (a file they may not
// read, an output they may not write) run as root too, as CI runs them:
// the run (RunOptions::unprivileged) or the test process itself
// (AsUnprivilegedUser) is then this user and group, "nobody", with no
// supplementary groups. Without root nothing changes.
inline constexpr unsigned kUnprivilegedId = 65534;

// Why the tests, running as root, cannot take the unprivileged user here
// (a user namespace that maps no such user, say); empty when they can, or
// when they do not run as root.
std::string UnprivilegedUserUnavailable();

// When the tests run as root: `below` (a path inside `temp`; empty for
// temp's own directory) and everything in it become the unprivileged
// user's, and temp's own directory, which only root may enter, lets every
// user through, so the unprivileged user meets the files there as a user
// meets their own. Nothing otherwise. Throws std::runtime_error when the
// host refuses.
void GiveToUnprivilegedUser(const TempDir& temp, std::string_view below = "");

// For the life of the object, when the tests run as root, the test process
// acts as the unprivileged user (its effective user and group, so its own
// calls meet the file permissions that user would), and is root again
// afterwards; nothing otherwise. Throws std::runtime_error when the host
// refuses the change (see UnprivilegedUserUnavailable).
class AsUnprivilegedUser {
 public:
  AsUnprivilegedUser();
  ~AsUnprivilegedUser();
  AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
  AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;

 private:
  bool changed_ = false;
  unsigned group_ = 0;            // the effective group to give back
  std::vector<unsigned> groups_;  // and the supplementary groups
};

// These throw std::runtime_error when the host refuses.
void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// A file of `size` bytes made of holes, except for `pieces` written at
// their offsets.
void WriteSparseFile(const std::string& path, std::int64_t size,
                     const std::vector<std::pair<std::int64_t, std::string>>& pieces);

// A directory nested so deep below `base` that its full path is longer
// than the host's path limit, made and removed one level at a time. Files
// in the deepest directory are read and written by descriptor, since no
// path reaches them. A level that cannot be made throws.
class DirectoryBeyondPathLimit {
 public:
  DirectoryBeyondPathLimit(const std::string& base, int levels);
  ~DirectoryBeyondPathLimit();
  DirectoryBeyondPathLimit(const DirectoryBeyondPathLimit&) = delete;
  DirectoryBeyondPathLimit& operator=(const DirectoryBeyondPathLimit&) = delete;
  const std::string& path() const { return path_; }
  void WriteFile(const std::string& name, std::string_view bytes) const;
  // nullopt when there is no such file.
  std::optional<std::string> ReadFile(const std::string& name) const;

 private:
  std::string base_;
  int levels_;
  std::string path_;
  int deepest_ = -1;  // descriptor of the deepest directory
};

}  // namespace korvald::testing
