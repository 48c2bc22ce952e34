/*
 * Builds small trees of files, directories, FIFOs and links on disk and reads such trees back into
 * memory for comparison. BuildTree creates the entries and then stamps them with one fixed time.
 * TakeSnapshot walks a tree and turns what it finds into Node values, which SameAs compares and
 * Describe puts into words. System calls that fail here end in a std::runtime_error thrown by
 * Fail.
 */
#include "fixture_tree.h"

#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace korvald::e2e {
namespace {

namespace fs = std::filesystem;

// 3 Feb 2001, 04:05:06.789 UTC.
constexpr timespec kFixtureTime{981173106, 789000000};

void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " failed for " + path);
}

// Sets access and modification time alike. AT_SYMLINK_NOFOLLOW stamps a link itself; without it
// the target would be stamped, and a link to nothing would fail.
void SetFixtureTime(const std::string& path) {
  const timespec times[2] = {kFixtureTime, kFixtureTime};
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) Fail("utimensat", path);
}

}  // namespace

Entry File(std::string path, std::string bytes) {
  return {std::move(path), Kind::kFile, std::move(bytes)};
}
Entry Directory(std::string path) { return {std::move(path), Kind::kDirectory, ""}; }
Entry Fifo(std::string path) { return {std::move(path), Kind::kFifo, ""}; }
Entry Symlink(std::string path, std::string target) {
  return {std::move(path), Kind::kSymlink, std::move(target)};
}

void BuildTree(const std::string& root, const std::vector<Entry>& entries) {
  std::vector<std::string> made;
  for (const Entry& e : entries) {
    const std::string path = root + "/" + e.path;
    // Parents that no entry lists are created here as well, but they are not added to `made` and
    // keep their time of creation.
    fs::create_directories(fs::path(path).parent_path());
    switch (e.kind) {
      case Kind::kFile:
        testing::WriteFile(path, e.content);
        break;
      case Kind::kDirectory:
        // An existing directory is accepted, so a directory may be listed after its contents.
        // mkfifo and symlink throw when the path is already taken.
        fs::create_directories(path);
        break;
      case Kind::kFifo:
        if (mkfifo(path.c_str(), 0644) != 0) Fail("mkfifo", path);
        break;
      case Kind::kSymlink:
        if (symlink(e.content.c_str(), path.c_str()) != 0) Fail("symlink", path);
        break;
    }
    made.push_back(path);
  }
  // Stamping waits until everything exists, because creating "a/b" moves the time of "a".
  for (const std::string& path : made) SetFixtureTime(path);
}

bool Node::SameAs(const Node& other) const {
  if (kind != other.kind || content != other.content) return false;
  // A directory's time moves whenever something is created in it; that
  // is judged by comparing the entries themselves.
  if (kind == Kind::kDirectory) return true;
  // Compared to the nanosecond, so a file rewritten with the same bytes still counts as changed.
  return modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

Snapshot TakeSnapshot(const std::string& root) {
  Snapshot snapshot;
  for (const fs::directory_entry& d : fs::recursive_directory_iterator(root)) {
    const std::string path = d.path().string();
    struct stat info;
    // lstat describes a link rather than its target, and reads a FIFO's kind without opening it,
    // which could block.
    if (lstat(path.c_str(), &info) != 0) Fail("lstat", path);
    Node n{Kind::kFile, "", info.st_mtim};
    if (S_ISREG(info.st_mode)) {
      n.content = testing::ReadFile(path);
    } else if (S_ISDIR(info.st_mode)) {
      n.kind = Kind::kDirectory;
    } else if (S_ISFIFO(info.st_mode)) {
      n.kind = Kind::kFifo;
    } else if (S_ISLNK(info.st_mode)) {
      n.kind = Kind::kSymlink;
      n.content = fs::read_symlink(d.path()).string();
    } else {
      // Sockets and devices end up here, since Kind has no value for them.
      Fail("unexpected kind of entry", path);
    }
    snapshot.emplace(fs::relative(d.path(), root).string(), std::move(n));
  }
  return snapshot;
}

std::string Describe(const Node& n) {
  std::string text;
  switch (n.kind) {
    case Kind::kFile:
      text = "file of " + std::to_string(n.content.size()) + " bytes: \"" +
             testing::Readable(n.content) + "\"";
      break;
    case Kind::kDirectory:
      // Leaves out the time, which SameAs ignores for directories too.
      return "directory";
    case Kind::kFifo:
      text = "FIFO";
      break;
    case Kind::kSymlink:
      text = "link to " + n.content;
      break;
  }
  return text + ", modified " + std::to_string(n.modified.tv_sec) + "." +
         std::to_string(n.modified.tv_nsec);
}

// The root must exist, because canonical throws otherwise; it also resolves links and makes the
// path absolute. The 6 is the length of "{root}": with /tmp/t as root, "{root}/a" becomes
// "/tmp/t/a".
std::string WithRoot(std::string text, const std::string& root) {
  const std::string full = std::filesystem::canonical(root).string();
  for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, full);
  return text;
}

}  // namespace korvald::e2e
