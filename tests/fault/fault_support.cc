/*
 * Runs a program under test and fails the current test if the run was unhealthy or changed
 * anything in its sandbox beyond the outputs the caller named. A snapshot of the directory tree is
 * taken before the run and another after it, each a map from relative path to what was found
 * there, and the two are then compared. Paths given as outputs or relinked must therefore be
 * relative to the same root and spelled as the walk builds them, such as "db/KORVALD.REP". Host
 * errors while taking a snapshot throw, whereas differences are reported as non-fatal failures.
 */
#include "fault/fault_support.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace korvald::fault {
namespace {

// 4 MiB. A larger file, such as a sparse one of several GiB, is not read into memory; a change to
// it shows only through its size, inode, mode or times.
constexpr off_t kLargestCompared = 4 << 20;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Records one entry and then, for a directory, everything below it. lstat describes a link itself,
// so links are never followed and a FIFO or device is never opened, which could block or read
// without end. Access times are not kept, since merely reading a file may change them.
void Walk(const std::string& root, const std::string& relative, Tree& tree) {
  const std::string path = relative.empty() ? root : root + "/" + relative;
  struct stat info;
  Check(lstat(path.c_str(), &info) == 0, ("lstat " + path).c_str());
  Entry e;
  e.mode = info.st_mode;
  e.size = info.st_size;
  e.inode = info.st_ino;
  e.mtimeNs = Nanoseconds(info.st_mtim);
  e.ctimeNs = Nanoseconds(info.st_ctim);
  if (S_ISREG(info.st_mode) && info.st_size <= kLargestCompared) {
    e.content = korvald::testing::ReadFile(path);
  }
  if (S_ISLNK(info.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    Check(n >= 0, "readlink");
    e.linkTarget.assign(target, static_cast<std::size_t>(n));
  }
  tree[relative.empty() ? "." : relative] = e;
  if (!S_ISDIR(info.st_mode)) return;
  DIR* dir = opendir(path.c_str());
  Check(dir != nullptr, ("opendir " + path).c_str());
  // The names are collected and the stream closed before descending, so only one directory is open
  // at a time however deep the tree.
  std::vector<std::string> names;
  while (const dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  Check(closedir(dir) == 0, ("closedir " + path).c_str());
  for (const std::string& name : names) Walk(root, relative.empty() ? name : relative + "/" + name, tree);
}

// Yields "db" for "db/KORVALD.REP" and "." for a bare name, the key under which the walk stores
// the root.
std::string Parent(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string Describe(const Entry& e) {
  std::string kind = S_ISREG(e.mode)    ? "file"
                     : S_ISDIR(e.mode)  ? "directory"
                     : S_ISLNK(e.mode)  ? "link to " + e.linkTarget
                     : S_ISFIFO(e.mode) ? "fifo"
                                        : "other";
  return kind + " of " + std::to_string(e.size) + " bytes";
}

}  // namespace

const char* FaultyBinary() { return KORVALD_FAULTY_BINARY; }

testing::RunOptions InDatabase(const testing::TempDir& root, int timeoutSeconds) {
  testing::RunOptions o;
  o.cwd = root / "db";
  o.timeoutSeconds = timeoutSeconds;
  return o;
}

std::string Unhealthy(const testing::RunResult& r) {
  if (r.timedOut) return "the run did not end in time; stderr: " + r.err;
  if (!r.exited) return "the run ended by signal " + std::to_string(r.signal) + "; stderr: " + r.err;
  if (r.status == 126 || r.status == 127) return "the run could not be started";
  if (!r.out.empty()) return "standard output is not empty: " + r.out;
  // Sanitizer findings; the program's own line is "Runtime error NNN".
  for (std::string_view mark : {"Sanitizer", "runtime error:"}) {
    if (r.err.find(mark) != std::string::npos) return "a sanitizer spoke: " + r.err;
  }
  return "";
}

testing::RunResult RunWatched(const char* binary, const testing::RunOptions& options,
                              const std::string& root, const std::vector<std::string>& outputs,
                              const std::vector<std::string>& relinked) {
  const Tree before = Snapshot(root);
  testing::RunResult r = testing::RunChild(binary, options);
  EXPECT_EQ(Unhealthy(r), "");
  for (const std::string& change : Differences(before, Snapshot(root), outputs, relinked)) {
    ADD_FAILURE() << change;
  }
  return r;
}

Tree Snapshot(const std::string& root) {
  Tree tree;
  Walk(root, "", tree);
  return tree;
}

std::vector<std::string> Differences(const Tree& before, const Tree& after,
                                     const std::vector<std::string>& outputs,
                                     const std::vector<std::string>& relinked) {
  auto isOutput = [&](const std::string& path) {
    for (const std::string& o : outputs) {
      if (o == path) return true;
    }
    return false;
  };
  auto isRelinked = [&](const std::string& path) {
    for (const std::string& o : relinked) {
      if (o == path) return true;
    }
    return false;
  };
  // Creating an output changes the times of the directory directly holding it, so "db/KORVALD.REP"
  // excuses "db" but not ".".
  auto holdsOutput = [&](const std::string& path) {
    for (const std::string& o : outputs) {
      if (Parent(o) == path) return true;
    }
    return false;
  };
  std::vector<std::string> found;
  for (const auto& [path, was] : before) {
    // An output may be created, changed or missing without a word here; callers check it
    // themselves.
    if (isOutput(path)) continue;
    const auto now = after.find(path);
    if (now == after.end()) {
      found.push_back(path + ": removed (" + Describe(was) + ")");
      continue;
    }
    const Entry& is = now->second;
    // The inode is compared so that a file replaced by an identical copy is still noticed.
    if (was.mode != is.mode || was.inode != is.inode || was.linkTarget != is.linkTarget) {
      found.push_back(path + ": was " + Describe(was) + ", now " + Describe(is));
    } else if (was.size != is.size || was.content != is.content) {
      found.push_back(path + ": content changed");
    } else if (!(S_ISDIR(was.mode) && holdsOutput(path)) &&
               (was.mtimeNs != is.mtimeNs || (was.ctimeNs != is.ctimeNs && !isRelinked(path)))) {
      found.push_back(path + ": times changed");
    }
  }
  for (const auto& [path, is] : after) {
    if (!isOutput(path) && before.find(path) == before.end()) {
      found.push_back(path + ": created (" + Describe(is) + ")");
    }
  }
  return found;
}

}  // namespace korvald::fault
