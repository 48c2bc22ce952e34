// The POSIX host's files and directories, call by call: what counts as a
// data file, how an output replaces what is at its name, file identities
// and versions, reads at 64-bit offsets, the held start directory and the
// one-run lock. The Windows host's own tests are in tests/windows.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "host/console.h"
#include "host/directories.h"
#include "host/error_codes.h"
#include "host/files.h"
#include "host/posix/path_only_open.h"
#include "test_support.h"

namespace korvald::host {
namespace {

using korvald::testing::AsUnprivilegedUser;
using korvald::testing::DirectoryBeyondPathLimit;
using korvald::testing::FileExists;
using korvald::testing::GiveToUnprivilegedUser;
using korvald::testing::InDirectory;
using korvald::testing::ReadFile;
using korvald::testing::TempDir;
using korvald::testing::UnprivilegedUserUnavailable;
using korvald::testing::WriteFile;
using korvald::testing::WriteSparseFile;

// Descriptors open in this process, to see that a refused call leaves none.
std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++n;
  }
  return n;
}

std::string ReadAll(FileHandle file) {
  std::string bytes;
  std::uint8_t chunk[3];  // small, so a read takes several calls
  for (;;) {
    const Transfer t = ReadSome(file, chunk, sizeof chunk);
    EXPECT_EQ(t.error, 0);
    if (t.count <= 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(t.count));
  }
}

Transfer Write(FileHandle file, std::string_view bytes) {
  return WriteSome(file, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

bool IsLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// The two ways a data file is opened: the kernel's regular-only open where
// it has one (and the path-only way where it has not), and the path-only
// way on any kernel. Both must tell the same.
using OpenWay = Opened (*)(const char*, FileFacts&);
const struct {
  const char* label;
  OpenWay open;
} kOpenWays[] = {
    {"as the host opens",
     [](const char* name, FileFacts& facts) { return OpenForReading(name, facts); }},
    {"through a path-only look", OpenThroughPathOnly},
};

// A temporary directory, current for the test, holding one of each kind of
// thing that is not a regular file.
class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((dir_ / "directory").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("directory", (dir_ / "to-directory").c_str()), 0);
    ASSERT_EQ(symlink("fifo", (dir_ / "to-fifo").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", (dir_ / "to-device").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir_ / "dangling").c_str()), 0);
  }
  void TearDown() override { umask(savedUmask_); }

  TempDir dir_;
  InDirectory in_{dir_.path()};
  const mode_t savedUmask_ = umask(0);  // each test sets the umask it needs
};

// The facts told at the open are what the calls on the open file tell,
// and whether the name was a link.
TEST_F(PosixFilesTest, ARegularFileOpensForReadingFromItsStartWithItsFacts) {
  WriteFile(dir_ / "QARBO000.DAT", "R#:1\xFA\r\n");
  ASSERT_EQ(chmod((dir_ / "QARBO000.DAT").c_str(), 0640), 0);
  ASSERT_EQ(symlink("QARBO000.DAT", (dir_ / "link.dat").c_str()), 0);
  for (const auto& way : kOpenWays) {
    for (const char* name : {"QARBO000.DAT", "link.dat"}) {
      SCOPED_TRACE(std::string(name) + ", " + way.label);
      FileFacts facts{};
      const Opened opened = way.open(name, facts);
      ASSERT_NE(opened.file, kNoFile);
      EXPECT_EQ(opened.error, 0);
      FileIdentity identity{};
      FileVersion version{};
      ASSERT_TRUE(IdentityOf(opened.file, identity));
      ASSERT_TRUE(VersionOf(opened.file, version));
      EXPECT_TRUE(facts.identityKnown && facts.versionKnown);
      EXPECT_EQ(facts.identity, identity);
      EXPECT_EQ(facts.version, version);
      EXPECT_EQ(facts.version.size, 7);
      EXPECT_EQ(facts.access, 0640u);
      EXPECT_EQ(facts.reachedByLink, IsSymbolicLink(name));
      FileFacts asked{};
      ASSERT_TRUE(FactsOf(opened.file, asked));
      EXPECT_EQ(asked.identity, identity);
      EXPECT_EQ(asked.version, version);
      EXPECT_EQ(asked.access, 0640u);
      EXPECT_EQ(ReadAll(opened.file), "R#:1\xFA\r\n") << "a link is followed";
      EXPECT_EQ(CloseFile(opened.file), 0);
    }
  }
}

// Whatever is at a data name but a regular file counts as absent, and is
// never opened: a FIFO or a device is looked at, not read.
TEST_F(PosixFilesTest, OnlyRegularFilesOpenForReading) {
  WriteFile(dir_ / "file", "x");
  const struct {
    const char* name;
    HostError error;
  } cases[] = {
      {"directory", kNotRegularFile},
      {"fifo", kNotRegularFile},
      {"/dev/null", kNotRegularFile},
      {"to-directory", kNotRegularFile},
      {"to-fifo", kNotRegularFile},
      {"to-device", kNotRegularFile},
      {"missing", ENOENT},
      {"dangling", ENOENT},
      {"", ENOENT},
      {"file/QARBO000.DAT", ENOTDIR},
  };
  const std::size_t before = OpenDescriptors();
  for (const auto& way : kOpenWays) {
    for (const auto& c : cases) {
      FileFacts facts{};
      const Opened opened = way.open(c.name, facts);
      EXPECT_EQ(opened.file, kNoFile) << c.name << ", " << way.label;
      EXPECT_EQ(opened.error, c.error) << c.name << ", " << way.label;
    }
  }
  EXPECT_EQ(OpenDescriptors(), before) << "a refused open leaves nothing open";
  // Nobody holds the FIFO's reading end: a writer that will not wait finds
  // no reader.
  const int writer = open((dir_ / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
  EXPECT_EQ(writer, -1);
  EXPECT_EQ(errno, ENXIO);
  if (writer >= 0) close(writer);
}

// Out of descriptors, each way says so (the run stops with code 4 rather
// than taking the file for absent): the path-only way needs two at once,
// so with one left its reopen is the call that runs out.
TEST_F(PosixFilesTest, OutOfDescriptorsEachWayOfOpeningSaysSo) {
  WriteFile(dir_ / "QARBO000.DAT", "x");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 8);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  struct Outcome {
    Opened opened;
    const char* label;
    int left;
  };
  std::vector<Outcome> outcomes;
  outcomes.reserve(6);
  for (int left = 0; left <= 1; ++left) {
    for (const auto& way : kOpenWays) {
      // Nothing but the call between taking the descriptors and giving
      // them back: the sanitizers' checks need descriptors of their own.
      std::vector<int> taken;
      taken.reserve(16);
      for (int fd = dup(0); fd >= 0; fd = dup(0)) taken.push_back(fd);
      for (int i = 0; i < left && !taken.empty(); ++i) {
        close(taken.back());
        taken.pop_back();
      }
      FileFacts facts{};
      const Opened opened = way.open("QARBO000.DAT", facts);
      for (int fd : taken) close(fd);
      outcomes.push_back({opened, way.label, left});
    }
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  for (const Outcome& o : outcomes) {
    const bool onePathEnough = o.left == 1 && std::string_view(o.label) == "as the host opens";
    if (onePathEnough && o.opened.file != kNoFile) {
      EXPECT_EQ(CloseFile(o.opened.file), 0);  // the kernel's one open took the one left
      continue;
    }
    EXPECT_EQ(o.opened.file, kNoFile) << o.label << ", " << o.left << " left";
    EXPECT_EQ(o.opened.error, EMFILE) << o.label << ", " << o.left << " left";
  }
}

// As root, the calls are the unprivileged user's, in a directory of theirs.
TEST_F(PosixFilesTest, AFileThisUserMayNotReadIsRefusedWithTheHostsError) {
  const std::string unavailable = UnprivilegedUserUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << "root may do anything, and " << unavailable;
  WriteFile(dir_ / "QARBO000.DAT", "x");
  WriteFile(dir_ / "QARBO001.DAT", "y");
  ASSERT_EQ(chmod((dir_ / "QARBO000.DAT").c_str(), 0200), 0);
  GiveToUnprivilegedUser(dir_);
  const AsUnprivilegedUser user;
  for (const auto& way : kOpenWays) {
    FileFacts facts{};
    const Opened opened = way.open("QARBO000.DAT", facts);
    EXPECT_EQ(opened.file, kNoFile) << way.label;
    EXPECT_EQ(opened.error, EACCES) << way.label;
    const Opened readable = way.open("QARBO001.DAT", facts);
    ASSERT_NE(readable.file, kNoFile) << "the directory lets this user in, " << way.label;
    EXPECT_EQ(CloseFile(readable.file), 0);
  }
}

TEST_F(PosixFilesTest, ANewOutputIsAnEmptyFileWrittenFromItsStart) {
  const Opened made = CreateNewFile("KORVALD.REP", kNoAccessLimit);
  ASSERT_NE(made.file, kNoFile) << made.error;
  EXPECT_EQ(SizeOf(made.file), 0);
  EXPECT_EQ(Write(made.file, "report").count, 6);
  EXPECT_EQ(Write(made.file, " text").count, 5);
  EXPECT_EQ(CloseFile(made.file), 0);
  EXPECT_EQ(ReadFile(dir_ / "KORVALD.REP"), "report text");
}

// 0666 less the umask, less what `like` does not give others; the owner
// always keeps read and write.
TEST_F(PosixFilesTest, ANewOutputGivesNoMoreThanItsModelAndTheUmask) {
  const struct {
    mode_t umask;
    AccessBits like;
    mode_t made;
  } cases[] = {
      {0, kNoAccessLimit, 0666}, {022, kNoAccessLimit, 0644}, {0, 0640, 0640}, {0, 0, 0600},
      {0, 0777, 0666},           {077, 0644, 0600},           {0, 0400, 0600},
  };
  for (const auto& c : cases) {
    umask(c.umask);
    const Opened made = CreateNewFile("KORVALD.REP", c.like);
    ASSERT_NE(made.file, kNoFile) << made.error;
    EXPECT_EQ(AccessOf(made.file), c.made) << std::oct << c.like << " umask " << c.umask;
    EXPECT_EQ(ModeOf(dir_ / "KORVALD.REP"), c.made);
    EXPECT_EQ(CloseFile(made.file), 0);
  }
}

// The old file keeps its bytes under any other name it has and for whoever
// still has it open; the name goes to a file of its own.
TEST_F(PosixFilesTest, AnExistingOutputLosesOnlyItsName) {
  WriteFile(dir_ / "KORVALD.REP", "last run");
  ASSERT_EQ(link((dir_ / "KORVALD.REP").c_str(), (dir_ / "QARBO000.DAT").c_str()), 0);
  const Opened reader = OpenForReading("KORVALD.REP");
  ASSERT_NE(reader.file, kNoFile);
  FileIdentity old{};
  ASSERT_TRUE(IdentityOfName("KORVALD.REP", old));

  const Opened made = CreateNewFile("KORVALD.REP", kNoAccessLimit);
  ASSERT_NE(made.file, kNoFile) << made.error;
  EXPECT_EQ(Write(made.file, "this run").count, 8);
  EXPECT_EQ(CloseFile(made.file), 0);

  FileIdentity now{};
  ASSERT_TRUE(IdentityOfName("KORVALD.REP", now));
  EXPECT_NE(now, old);
  EXPECT_EQ(ReadFile(dir_ / "KORVALD.REP"), "this run");
  EXPECT_EQ(ReadFile(dir_ / "QARBO000.DAT"), "last run");
  EXPECT_EQ(ReadAll(reader.file), "last run");
  EXPECT_EQ(CloseFile(reader.file), 0);
}

// A link, directory, FIFO or device at an output's name is refused and
// left as it was, and nothing is made through a link, not even where a
// dangling one points. The exit code is the one the user's guide lists.
TEST_F(PosixFilesTest, WhatIsNoRegularFileAtAnOutputNameIsRefusedAndLeftAlone) {
  WriteFile(dir_ / "target", "kept");
  ASSERT_EQ(symlink("target", (dir_ / "to-file").c_str()), 0);
  WriteFile(dir_ / "file", "x");
  const struct {
    const char* name;
    HostError error;
    int code;
  } cases[] = {
      {"to-file", kNotRegularFile, kCodeAccessDenied},
      {"dangling", kNotRegularFile, kCodeAccessDenied},
      {"to-directory", kNotRegularFile, kCodeAccessDenied},
      {"to-fifo", kNotRegularFile, kCodeAccessDenied},
      {"to-device", kNotRegularFile, kCodeAccessDenied},
      {"directory", kNotRegularFile, kCodeAccessDenied},
      {"fifo", kNotRegularFile, kCodeAccessDenied},
      {"missing/KORVALD.REP", ENOENT, kCodeFileNotFound},
      {"file/KORVALD.REP", ENOTDIR, kCodePathNotFound},
  };
  const std::size_t before = OpenDescriptors();
  for (const auto& c : cases) {
    const Opened made = CreateNewFile(c.name, kNoAccessLimit);
    EXPECT_EQ(made.file, kNoFile) << c.name;
    EXPECT_EQ(made.error, c.error) << c.name;
    EXPECT_EQ(CreateErrorCode(made.error), c.code) << c.name;
  }
  EXPECT_EQ(OpenDescriptors(), before);
  for (const char* name : {"to-file", "dangling", "to-directory", "to-fifo", "to-device"}) {
    EXPECT_TRUE(IsLink(dir_ / name)) << name;
  }
  EXPECT_EQ(ReadFile(dir_ / "target"), "kept");
  EXPECT_FALSE(FileExists(dir_ / "nowhere"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "directory"));
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ / "fifo"));
}

// As root, the calls are the unprivileged user's, in a directory of theirs.
TEST_F(PosixFilesTest, AnOutputThisUserMayNotWriteIsRefusedAndLeftAlone) {
  const std::string unavailable = UnprivilegedUserUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << "root may do anything, and " << unavailable;
  WriteFile(dir_ / "KORVALD.REP", "someone else's");
  ASSERT_EQ(chmod((dir_ / "KORVALD.REP").c_str(), 0444), 0);
  GiveToUnprivilegedUser(dir_);
  const AsUnprivilegedUser user;
  const Opened made = CreateNewFile("KORVALD.REP", kNoAccessLimit);
  EXPECT_EQ(made.file, kNoFile);
  EXPECT_EQ(made.error, EACCES);
  EXPECT_EQ(CreateErrorCode(made.error), kCodeAccessDenied);
  EXPECT_EQ(ReadFile(dir_ / "KORVALD.REP"), "someone else's");
}

// A name is what it is itself; a link is not what it leads to.
TEST_F(PosixFilesTest, IdentitiesOfHandlesAndNames) {
  WriteFile(dir_ / "file", "x");
  ASSERT_EQ(link((dir_ / "file").c_str(), (dir_ / "second name").c_str()), 0);
  ASSERT_EQ(symlink("file", (dir_ / "to-file").c_str()), 0);
  const Opened opened = OpenForReading("to-file");
  ASSERT_NE(opened.file, kNoFile);
  FileIdentity ofHandle{}, ofFile{}, ofSecond{}, ofLink{}, unused{};
  ASSERT_TRUE(IdentityOf(opened.file, ofHandle));
  ASSERT_TRUE(IdentityOfName("file", ofFile));
  ASSERT_TRUE(IdentityOfName("second name", ofSecond));
  ASSERT_TRUE(IdentityOfName("to-file", ofLink));
  EXPECT_EQ(ofHandle, ofFile);
  EXPECT_EQ(ofSecond, ofFile);
  EXPECT_NE(ofLink, ofFile);
  EXPECT_TRUE(IdentityOfName("dangling", unused));
  EXPECT_FALSE(IdentityOfName("missing", unused));
  EXPECT_EQ(CloseFile(opened.file), 0);

  const struct {
    const char* name;
    bool link;
  } cases[] = {{"to-file", true},    {"dangling", true}, {"to-directory", true}, {"file", false},
               {"directory", false}, {"fifo", false},    {"missing", false}};
  for (const auto& c : cases) EXPECT_EQ(IsSymbolicLink(c.name), c.link) << c.name;
}

// The harvest trusts its table of the scan only for a file whose version
// is still the one scanned: a rewrite at the same size must show.
TEST_F(PosixFilesTest, AFileTouchedOrRewrittenInPlaceHasAnotherVersion) {
  WriteFile(dir_ / "QARBO000.DAT", "abc");
  const Opened opened = OpenForReading("QARBO000.DAT");
  ASSERT_NE(opened.file, kNoFile);
  FileVersion scanned{}, again{};
  ASSERT_TRUE(VersionOf(opened.file, scanned));
  EXPECT_EQ(scanned.size, 3);
  ASSERT_TRUE(VersionOf(opened.file, again));
  EXPECT_EQ(again, scanned) << "nothing changed";

  // Times set apart from the write's own, which the clock's granularity
  // could make equal to the scan's.
  const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 5}};
  ASSERT_EQ(utimensat(AT_FDCWD, "QARBO000.DAT", times, 0), 0);
  FileVersion touched{};
  ASSERT_TRUE(VersionOf(opened.file, touched));
  EXPECT_EQ(touched.size, 3);
  EXPECT_NE(touched.modified, scanned.modified);
  EXPECT_NE(touched, scanned);

  FileVersion rewritten{};
  WriteFile(dir_ / "QARBO000.DAT", "xyz");
  ASSERT_TRUE(VersionOf(opened.file, rewritten));
  EXPECT_EQ(rewritten.size, 3);
  EXPECT_NE(rewritten, touched);
  EXPECT_EQ(CloseFile(opened.file), 0);
}

// A field beyond 4 GiB is read again at its offset between sequential
// reads, which must go on where they were. The file is sparse.
TEST_F(PosixFilesTest, SizeAndReadAtReachBeyond4GiBAndLeaveThePositionAlone) {
  constexpr std::int64_t kFar = (std::int64_t{5} << 30) + 7;
  WriteSparseFile(dir_ / "QARBO000.DAT", kFar + 3, {{0, "0123456789"}, {kFar, "far"}});
  const Opened opened = OpenForReading("QARBO000.DAT");
  ASSERT_NE(opened.file, kNoFile);
  EXPECT_EQ(SizeOf(opened.file), kFar + 3);
  std::uint8_t buffer[8] = {};
  ASSERT_EQ(ReadSome(opened.file, buffer, 4).count, 4);
  ASSERT_EQ(ReadAt(opened.file, kFar, buffer, sizeof buffer).count, 3);
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(buffer), 3), "far");
  EXPECT_EQ(ReadAt(opened.file, kFar + 3, buffer, sizeof buffer).count, 0) << "at the end";
  ASSERT_EQ(ReadSome(opened.file, buffer, 3).count, 3);
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(buffer), 3), "456");
  EXPECT_EQ(CloseFile(opened.file), 0);
}

TEST_F(PosixFilesTest, AccessIsThePermissionBitsOfTheOpenFile) {
  WriteFile(dir_ / "QARBO000.DAT", "x");
  ASSERT_EQ(chmod((dir_ / "QARBO000.DAT").c_str(), 04640), 0);
  const Opened opened = OpenForReading("QARBO000.DAT");
  ASSERT_NE(opened.file, kNoFile);
  EXPECT_EQ(AccessOf(opened.file), 0640u) << "no set-user-ID bit or file type";
  EXPECT_EQ(CloseFile(opened.file), 0);
}

// A closed descriptor is no file: every call says so instead of acting.
TEST_F(PosixFilesTest, AClosedHandleFailsEveryCall) {
  WriteFile(dir_ / "QARBO000.DAT", "x");
  const Opened opened = OpenForReading("QARBO000.DAT");
  ASSERT_NE(opened.file, kNoFile);
  ASSERT_EQ(CloseFile(opened.file), 0);
  std::uint8_t byte = 0;
  FileIdentity identity{};
  FileVersion version{};
  FileFacts facts{};
  EXPECT_EQ(ReadSome(opened.file, &byte, 1).error, EBADF);
  EXPECT_EQ(ReadAt(opened.file, 0, &byte, 1).error, EBADF);
  EXPECT_EQ(Write(opened.file, "y").error, EBADF);
  EXPECT_EQ(SizeOf(opened.file), -1);
  EXPECT_EQ(AccessOf(opened.file), kNoAccessLimit);
  EXPECT_FALSE(IdentityOf(opened.file, identity));
  EXPECT_FALSE(VersionOf(opened.file, version));
  EXPECT_FALSE(FactsOf(opened.file, facts));
  EXPECT_FALSE(facts.identityKnown || facts.versionKnown);
  EXPECT_EQ(CloseFile(opened.file), EBADF);
}

// The user's guide's table of exit codes, POSIX column.
TEST(PosixErrorCodesTest, ErrnoValuesGiveTheListedCodesAndWords) {
  const struct {
    HostError error;
    int create;
    int back;
  } cases[] = {
      {ENOENT, kCodeFileNotFound, kCodeFileNotFound},
      {ENOTDIR, kCodePathNotFound, kCodePathNotFound},
      {EMFILE, kCodeTooManyOpenFiles, kCodePathNotFound},
      {ENFILE, kCodeTooManyOpenFiles, kCodePathNotFound},
      {EROFS, kCodeWriteProtected, kCodePathNotFound},
      {ENOSPC, kCodeDiskWrite, kCodePathNotFound},
      {EDQUOT, kCodeDiskWrite, kCodePathNotFound},
      {EACCES, kCodeAccessDenied, kCodePathNotFound},
      {EPERM, kCodeAccessDenied, kCodePathNotFound},
      {ELOOP, kCodeAccessDenied, kCodePathNotFound},
      {EISDIR, kCodeAccessDenied, kCodePathNotFound},
      {EEXIST, kCodeAccessDenied, kCodePathNotFound},
      {kNotRegularFile, kCodeAccessDenied, kCodePathNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CreateErrorCode(c.error), c.create) << c.error;
    EXPECT_EQ(ReturnErrorCode(c.error), c.back) << c.error;
  }
  char text[128];
  EXPECT_EQ(DescribeError(kNotRegularFile, text), "not a regular file");
  EXPECT_EQ(DescribeError(ENOENT, text), "No such file or directory");
}

class PosixDirectoriesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ReleaseHeldDirectory(held_);
    ReleaseDirectoryLock(lock_);
  }

  // The temporary directory's true path: the one getcwd gives.
  std::string Canonical(const std::string& path) const {
    return std::filesystem::canonical(path).string();
  }

  TempDir dir_;
  InDirectory in_{dir_.path()};
  HeldDirectory held_{kNoFile, {}};
  DirectoryLock lock_{kNoFile, 0};
};

TEST_F(PosixDirectoriesTest, TheHeldDirectoryIsShownAndReturnedToWhereverItMoved) {
  ASSERT_EQ(mkdir((dir_ / "start").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ / "db").c_str(), 0755), 0);
  ASSERT_EQ(ChangeDirectory("start"), 0);
  ASSERT_EQ(HoldCurrentDirectory(held_), 0);
  EXPECT_EQ(std::string(held_.path.data()), Canonical(dir_ / "start"));

  ASSERT_EQ(ChangeDirectory((dir_ / "db").c_str()), 0);
  ASSERT_EQ(rename((dir_ / "start").c_str(), (dir_ / "moved").c_str()), 0);
  ASSERT_EQ(ReturnToHeldDirectory(held_), 0);
  EXPECT_EQ(std::filesystem::current_path(), Canonical(dir_ / "moved"));
  ReleaseHeldDirectory(held_);
  EXPECT_EQ(held_.handle, kNoFile);
  EXPECT_EQ(ReturnToHeldDirectory(held_), ENOENT) << "nothing held";
}

TEST_F(PosixDirectoriesTest, AHeldDirectoryRemovedMeanwhileIsNotFound) {
  ASSERT_EQ(mkdir((dir_ / "start").c_str(), 0755), 0);
  ASSERT_EQ(ChangeDirectory("start"), 0);
  ASSERT_EQ(HoldCurrentDirectory(held_), 0);
  ASSERT_EQ(ChangeDirectory(dir_.path().c_str()), 0);
  ASSERT_EQ(rmdir((dir_ / "start").c_str()), 0);
  const HostError error = ReturnToHeldDirectory(held_);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(ReturnErrorCode(error), kCodeFileNotFound);
}

// A directory that is already gone can still be held, but has no name to
// show, and cannot be returned to.
TEST_F(PosixDirectoriesTest, ARemovedCurrentDirectoryIsHeldWithoutAName) {
  ASSERT_EQ(mkdir((dir_ / "gone").c_str(), 0755), 0);
  ASSERT_EQ(ChangeDirectory("gone"), 0);
  ASSERT_EQ(rmdir((dir_ / "gone").c_str()), 0);
  ASSERT_EQ(HoldCurrentDirectory(held_), 0);
  EXPECT_STREQ(held_.path.data(), "");
  EXPECT_EQ(ReturnToHeldDirectory(held_), ENOENT);
}

// Too long for getcwd: the path is found by walking up, and only its first
// bytes are kept.
TEST_F(PosixDirectoriesTest, ADirectoryBeyondThePathLimitShowsTheFirstBytesOfItsPath) {
  const DirectoryBeyondPathLimit deep(Canonical(dir_.path()), 45);
  ASSERT_GT(deep.path().size(), static_cast<std::size_t>(PATH_MAX));
  // Entered a level at a time: no single path reaches it.
  ASSERT_EQ(ChangeDirectory(Canonical(dir_.path()).c_str()), 0);
  std::string_view below = std::string_view(deep.path()).substr(Canonical(dir_.path()).size() + 1);
  while (!below.empty()) {
    const std::size_t slash = below.find('/');
    ASSERT_EQ(ChangeDirectory(std::string(below.substr(0, slash)).c_str()), 0);
    below.remove_prefix(slash == std::string_view::npos ? below.size() : slash + 1);
  }
  ASSERT_EQ(HoldCurrentDirectory(held_), 0);
  EXPECT_EQ(std::string(held_.path.data()), deep.path().substr(0, kHeldPathCapacity - 1));
  deep.WriteFile("here", "x");
  ASSERT_EQ(ChangeDirectory(dir_.path().c_str()), 0);
  ASSERT_EQ(ReturnToHeldDirectory(held_), 0);
  EXPECT_EQ(access("here", F_OK), 0) << "back in the deep directory";
  ASSERT_EQ(ChangeDirectory(dir_.path().c_str()), 0);
}

TEST_F(PosixDirectoriesTest, ChangingDirectoryFailsWithTheHostsError) {
  WriteFile(dir_ / "file", "x");
  const struct {
    const char* path;
    HostError error;
  } cases[] = {{"missing", ENOENT}, {"file", ENOTDIR}, {"", ENOENT}, {"file/x", ENOTDIR}};
  for (const auto& c : cases) {
    EXPECT_EQ(ChangeDirectory(c.path), c.error) << c.path;
    EXPECT_EQ(std::filesystem::current_path(), Canonical(dir_.path())) << c.path;
  }
  EXPECT_NE(SelectDrive('C'), 0) << "POSIX has no drives";
}

// flock locks belong to an open file, not to a process: a lock the test
// takes on a descriptor of its own stands for another run's.
class OtherRunsLock {
 public:
  explicit OtherRunsLock(const std::string& directory)
      : fd_(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~OtherRunsLock() {
    if (fd_ >= 0) close(fd_);
  }
  OtherRunsLock(const OtherRunsLock&) = delete;
  OtherRunsLock& operator=(const OtherRunsLock&) = delete;
  bool Take() { return fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0; }
  void Drop() { flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

TEST_F(PosixDirectoriesTest, TheLockIsBusyWhileAnotherHoldsItAndFreeOnceReleased) {
  OtherRunsLock other(dir_.path());
  ASSERT_TRUE(other.Take());
  EXPECT_EQ(LockCurrentDirectory(lock_), LockOutcome::kBusy);
  EXPECT_EQ(lock_.handle, kNoFile);
  other.Drop();

  ASSERT_EQ(LockCurrentDirectory(lock_), LockOutcome::kHeld);
  EXPECT_NE(lock_.handle, kNoFile);
  EXPECT_FALSE(other.Take()) << "held by this run";
  DirectoryLock second{kNoFile, 0};
  EXPECT_EQ(LockCurrentDirectory(second), LockOutcome::kBusy) << "a second run in this process";

  ReleaseDirectoryLock(lock_);
  EXPECT_EQ(lock_.handle, kNoFile);
  ReleaseDirectoryLock(lock_);  // again: nothing
  EXPECT_TRUE(other.Take()) << "released";
}

TEST_F(PosixDirectoriesTest, EachDirectoryHasALockOfItsOwn) {
  ASSERT_EQ(mkdir((dir_ / "other").c_str(), 0755), 0);
  OtherRunsLock other(dir_ / "other");
  ASSERT_TRUE(other.Take());
  EXPECT_EQ(LockCurrentDirectory(lock_), LockOutcome::kHeld);
}

// As root, the calls are the unprivileged user's, in a directory of theirs.
TEST_F(PosixDirectoriesTest, ADirectoryThatCannotBeOpenedIsRunUnlocked) {
  const std::string unavailable = UnprivilegedUserUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << "root may do anything, and " << unavailable;
  ASSERT_EQ(mkdir((dir_ / "enter-only").c_str(), 0311), 0);
  GiveToUnprivilegedUser(dir_);
  {
    const AsUnprivilegedUser user;
    ASSERT_EQ(ChangeDirectory("enter-only"), 0);
    EXPECT_EQ(LockCurrentDirectory(lock_), LockOutcome::kUnsupported);
    EXPECT_EQ(lock_.handle, kNoFile);
    ASSERT_EQ(ChangeDirectory(dir_.path().c_str()), 0);
  }
  chmod((dir_ / "enter-only").c_str(), 0755);
}

// Out of descriptors is the run's trouble, not the file system's: the lock
// fails rather than letting the run go on unlocked.
TEST_F(PosixDirectoriesTest, NoDescriptorLeftFailsTheLock) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::vector<int> taken;
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 8);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // Nothing but the call between taking the last descriptor and giving
  // them back: the sanitizers' checks need descriptors of their own.
  DirectoryLock starved{kNoFile, 0};
  for (int fd = dup(0); fd >= 0; fd = dup(0)) taken.push_back(fd);
  const LockOutcome outcome = LockCurrentDirectory(starved);
  for (int fd : taken) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(outcome, LockOutcome::kFailed);
  EXPECT_EQ(starved.error, EMFILE);
  EXPECT_EQ(starved.handle, kNoFile);
  EXPECT_EQ(LockCurrentDirectory(lock_), LockOutcome::kHeld) << "with descriptors again";
}

// What `draw` writes to a console on a pipe, as the printer for a terminal
// (a pipe has no width: 80 columns) or as plain lines.
template <typename Draw>
std::string Written(bool terminal, Draw draw) {
  int ends[2];
  if (pipe(ends) != 0) return "no pipe";
  Console console{};
  AttachConsole(console, ends[1], terminal);
  draw(console);
  close(ends[1]);
  std::string written(1024, '\0');
  const ssize_t n = read(ends[0], written.data(), written.size());
  close(ends[0]);
  written.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return written;
}

// What a terminal gets for a status with `place` and, after the 100 ms
// the printer waits between redraws, the progress of a file.
std::string DrawnOnATerminal(std::string_view status, FilePlace place, std::int64_t fileDone,
                             std::int64_t fileSize) {
  return Written(true, [&](Console& console) {
    ShowStatus(console, status, place);
    if (fileSize >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(110));
      ShowProgress(console, fileDone, fileSize);
    }
  });
}

// The status line carries the file's place in the series and, once it is
// known, how far the file is.
TEST(PosixConsoleTest, ProgressShowsThePlaceAndThePercentOfTheFile) {
  const struct {
    FilePlace place;
    std::int64_t fileDone;
    std::int64_t fileSize;
    std::string_view shown;
  } cases[] = {
      {{3, 13}, 42, 100, "[3/13  42%] "},
      {{1, 1}, 0, 10, "[1/1   0%] "},
      {{12, 130}, 5, 4, "[12/130 100%] "},  // done beyond the size
      {{2, 2}, 0, 0, "[2/2 100%] "},        // an empty file
      {{0, 0}, 42, 100, ""},                // no place: nothing to add to
  };
  for (const auto& c : cases) {
    const std::string before = c.place.count > 0 ? "\r[" + std::to_string(c.place.number) + "/" +
                                                       std::to_string(c.place.count) + "] Scanning\x1b[K"
                                                 : "\rScanning\x1b[K";
    EXPECT_EQ(DrawnOnATerminal("Scanning", c.place, c.fileDone, c.fileSize),
              before + "\r" + std::string(c.shown) + "Scanning\x1b[K")
        << c.shown;
  }
}

// Too long for the line, a status gives way in its middle: the file name
// after the last separator stays whole.
TEST(PosixConsoleTest, ALongStatusKeepsItsFileName) {
  const std::string longPath = "Scanning file /srv/" + std::string(100, 'd') + "/QARBO003.DAT";
  const std::string drawn = DrawnOnATerminal(longPath, {3, 13}, 0, -1);
  const std::string shown = "[3/13] Scanning file /srv/" + std::string(79 - 26 - 3 - 13, 'd') +
                            ".../QARBO003.DAT";
  ASSERT_EQ(shown.size(), 79u);
  EXPECT_EQ(drawn, "\r" + shown + "\x1b[K");
  // No separator: the end gives way.
  EXPECT_EQ(DrawnOnATerminal(std::string(100, 'x'), {0, 0}, 0, -1),
            "\r" + std::string(79, 'x') + "\x1b[K");
}

// Names are shown as their own bytes, but a byte that could act as a
// control never reaches the console: C1 controls, raw or encoded, and
// every byte that is not part of a well-formed UTF-8 character become
// "?", one for each byte; whole characters stay, even those whose
// continuation bytes lie in 0x80-0x9F. The same on a terminal and in
// plain lines.
TEST(PosixConsoleTest, OnlyWellFormedUtf8PassesTheControlFilter) {
  const struct {
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {"l\xC0\x9B" "2J", "l??2J"},            // C0 never leads (overlong)
      {"l\xE0\x9B" "2J", "l??2J"},            // E0 80-9F is overlong
      {"l\xF8\x9B" "2J", "l??2J"},            // F8 never leads
      {"l\x9B" "2J", "l?2J"},                  // raw CSI
      {"l\xC2\x9B" "2J", "l??2J"},            // CSI encoded
      {"sn\xC3\xB8", "sn\xC3\xB8"},          // Ã¸: o with stroke
      {"\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},  // euro sign
      {"\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E"},  // G clef: three bytes in 80-9F
      {"\xC2\xA0|\xED\x9F\xBF|\xF4\x8F\xBF\xBF",
       "\xC2\xA0|\xED\x9F\xBF|\xF4\x8F\xBF\xBF"},  // U+00A0, U+D7FF, U+10FFFF
      {"\xC1\xBF", "??"},                     // overlong U+007F
      {"\xE0\x82\x9B", "???"},                // overlong U+009B
      {"\xF0\x80\x80\xAF", "????"},           // overlong "/"
      {"\xED\xA0\x80", "???"},                // a surrogate
      {"\xF4\x90\x80\x80|\xF5\x80\x80\x80", "????|????"},  // above U+10FFFF
      {"ab\xE2\x82", "ab??"},                  // cut off at the end
      {"\xF0\x9D\x84" "2J", "???2J"},          // cut off before ASCII
      {"\xE2\x82\xE2\x82\xAC", "??\xE2\x82\xAC"},  // cut off before a character
      {"\xA9\xFF\xFE", "???"},                // stray bytes
      {"\x1B[2J\x7F", "?[2J?"},
  };
  for (const auto& c : cases) {
    const std::string status(c.text);
    EXPECT_EQ(Written(true, [&](Console& console) { ShowStatus(console, status); }),
              "\r" + std::string(c.shown) + "\x1b[K")
        << "on a terminal: " << c.shown;
    EXPECT_EQ(Written(false, [&](Console& console) { ConsoleLine(console, status); }),
              std::string(c.shown) + "\n")
        << "in plain lines: " << c.shown;
  }
  // Cut to the line, a character that does not fit is left out whole.
  const std::string longText = std::string(78, 'x') + "\xE2\x82\xAC";
  EXPECT_EQ(DrawnOnATerminal(longText, {0, 0}, 0, -1), "\r" + std::string(78, 'x') + "\x1b[K");
}

TEST(PosixShownBytesTest, NamesAreShownAsTheirOwnBytesCutToTheRoom) {
  const struct {
    std::string_view native;
    std::size_t capacity;
    std::string_view shown;
  } cases[] = {
      {"/srv/db", 16, "/srv/db"},
      {"/srv/\xC3\xB8l/\xFF", 16, "/srv/\xC3\xB8l/\xFF"},
      {"/srv/database", 4, "/srv"},
      {"", 4, ""},
  };
  for (const auto& c : cases) {
    char out[16];
    EXPECT_EQ(std::string_view(out, ShownBytes(c.native, out, c.capacity)), c.shown) << c.native;
  }
}

}  // namespace
}  // namespace korvald::host
