// What stands under the data-file names: things that are not regular
// files, links to the program's own outputs, read-only files, a file
// beyond 2 GiB, and a break from the user in the middle of a long scan.
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "fault/fault_support.h"
#include "process.h"
#include "records.h"
#include "report_reading.h"
#include "test_support.h"

namespace korvald::fault {
namespace {

using korvald::testing::Cp437;
using korvald::testing::FileExists;
using korvald::testing::KorvaldBinary;
using korvald::testing::LineStartingWith;
using korvald::testing::Lines;
using korvald::testing::ReadFile;
using korvald::testing::Record;
using korvald::testing::RunOptions;
using korvald::testing::RunResult;
using korvald::testing::SameBytes;
using korvald::testing::SectionLines;
using korvald::testing::SectionNames;
using korvald::testing::TempDir;
using korvald::testing::WriteFile;
using korvald::testing::WriteSparseFile;

constexpr char kReport[] = "db/KORVALD.REP";
constexpr char kDuplicates[] = "db/KORVALD.DBL";
constexpr std::int64_t kTwoGiB = std::int64_t{1} << 31;

enum class Kind { kFifo, kDirectory, kSocket, kLinkToZeroDevice, kLinkToFifo, kDanglingLink, kLinkToFile };

struct EntryCase {
  const char* label;
  Kind kind;
  bool present;  // counts as a data file
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.label; }

void Place(const TempDir& root, Kind kind, const std::string& name, int number) {
  const std::string at = root / ("db/" + name);
  switch (kind) {
    case Kind::kFifo:
      ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
      break;
    case Kind::kDirectory:
      ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
      break;
    case Kind::kSocket: {
      // Bound by a relative name: the sandbox path may be too long for one.
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(fd, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string relative = "db/" + name;
      relative.copy(address.sun_path, sizeof address.sun_path - 1);
      const std::string previous = std::filesystem::current_path();
      std::filesystem::current_path(root.path());
      const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      std::filesystem::current_path(previous);
      close(fd);
      ASSERT_EQ(bound, 0);
      break;
    }
    case Kind::kLinkToZeroDevice:
      ASSERT_EQ(symlink("/dev/zero", at.c_str()), 0);
      break;
    case Kind::kLinkToFifo: {
      const std::string fifo = root / ("elsewhere/fifo-" + name);
      ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
      ASSERT_EQ(symlink(fifo.c_str(), at.c_str()), 0);
      break;
    }
    case Kind::kDanglingLink:
      ASSERT_EQ(symlink((root / "elsewhere/missing").c_str(), at.c_str()), 0);
      break;
    case Kind::kLinkToFile: {
      const std::string file = root / ("elsewhere/file-" + name);
      WriteFile(file, Record(number, "Reached through a link"));
      ASSERT_EQ(symlink(file.c_str(), at.c_str()), 0);
      break;
    }
  }
}

class DataEntryTest : public ::testing::TestWithParam<EntryCase> {};

// The same kind of entry stands at QARBO000.DBK, QARBO001.DAT and
// QARBO.DAT, between regular QARBO000.DAT and QARBO002.DAT. An entry that
// is not (or does not lead to) a regular file is absent at once: no backup
// line, the numbered series ends before it, the unnumbered file is skipped.
TEST_P(DataEntryTest, CountsAsAbsentUnlessItLeadsToARegularFile) {
  const EntryCase& c = GetParam();
  TempDir root;
  mkdir((root / "db").c_str(), 0755);
  mkdir((root / "elsewhere").c_str(), 0755);
  WriteFile(root / "db/QARBO000.DAT", Record(1, "First file"));
  WriteFile(root / "db/QARBO002.DAT", Record(3, "After the odd entry"));
  Place(root, c.kind, "QARBO000.DBK", 0);
  Place(root, c.kind, "QARBO001.DAT", 2);
  Place(root, c.kind, "QARBO.DAT", 4);

  const RunResult r = RunWatched(KorvaldBinary(), InDatabase(root, 20), root.path(), {kReport});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string report = ReadFile(root / kReport);
  const std::vector<std::string> expected =
      c.present ? std::vector<std::string>{"QARBO000.DAT", "QARBO001.DAT", "QARBO002.DAT", "QARBO.DAT"}
                : std::vector<std::string>{"QARBO000.DAT"};
  EXPECT_EQ(SectionNames(report), expected);
  EXPECT_EQ(report.find("QARBO000.DBK exists") != std::string::npos, c.present);
}

class FirstDataFileTest : public ::testing::TestWithParam<EntryCase> {};

// An entry that counts as absent, as the first data file: there is no
// database here.
TEST_P(FirstDataFileTest, StopsTheRunEarly) {
  const EntryCase& c = GetParam();
  TempDir root;
  mkdir((root / "db").c_str(), 0755);
  mkdir((root / "elsewhere").c_str(), 0755);
  Place(root, c.kind, "QARBO000.DAT", 0);
  WriteFile(root / "db/QARBO.DAT", Record(1, "Never looked at"));

  const RunResult r = RunWatched(KorvaldBinary(), InDatabase(root, 20), root.path(), {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "No QARBO000.DAT found in " + (root / "db") +
                       "\nFormat: KORVALD [QARBO*.dat file directory]\n");
  EXPECT_FALSE(FileExists(root / kReport));
}

const EntryCase kAbsentEntries[] = {
    {"Fifo", Kind::kFifo, false},
    {"Directory", Kind::kDirectory, false},
    {"Socket", Kind::kSocket, false},
    {"LinkToZeroDevice", Kind::kLinkToZeroDevice, false},
    {"LinkToFifo", Kind::kLinkToFifo, false},
    {"DanglingLink", Kind::kDanglingLink, false},
};

std::string EntryName(const ::testing::TestParamInfo<EntryCase>& info) { return info.param.label; }

INSTANTIATE_TEST_SUITE_P(UnderDataFileNames, DataEntryTest,
                         ::testing::Values(kAbsentEntries[0], kAbsentEntries[1], kAbsentEntries[2],
                                           kAbsentEntries[3], kAbsentEntries[4], kAbsentEntries[5],
                                           EntryCase{"LinkToFile", Kind::kLinkToFile, true}),
                         EntryName);
INSTANTIATE_TEST_SUITE_P(UnderDataFileNames, FirstDataFileTest, ::testing::ValuesIn(kAbsentEntries),
                         EntryName);

struct OwnOutputCase {
  const char* label;
  const char* linkName;    // the data-file name the link stands under
  const char* target;      // KORVALD.REP or KORVALD.DBL
  bool oldOutputExists;    // an output of an earlier run is there already
};

void PrintTo(const OwnOutputCase& c, std::ostream* os) { *os << c.label; }

class OwnOutputTest : public ::testing::TestWithParam<OwnOutputCase> {};

// A data-file name that leads to one of the program's own outputs would
// have the run read what it is writing, growing the output without end.
// Such a file is not a data file: it counts as absent in both passes.
TEST_P(OwnOutputTest, IsNeverReadAsData) {
  const OwnOutputCase& c = GetParam();
  TempDir root;
  mkdir((root / "db").c_str(), 0755);
  // Outputs of several buffers each, so that part of them is on disk while
  // the run would be reading them: bad lines for the report, and long
  // records with a repeated number for the duplicates file.
  std::string lines;
  for (int i = 0; i < 400; ++i) lines += "a line that ends badly\r\n";
  const std::string first = Record(5, "First " + std::string(3000, 'f'));
  const std::string second = Record(5, "Second " + std::string(3000, 's'));
  const std::string data = first + Record(6, lines) + second;
  WriteFile(root / "db/QARBO000.DAT", data);
  ASSERT_EQ(symlink(c.target, (root / ("db/" + std::string(c.linkName))).c_str()), 0);
  if (c.oldOutputExists) {
    WriteFile(root / ("db/" + std::string(c.target)), Record(5, "From an earlier run") + "old ~\r\n");
  }

  RunOptions o = InDatabase(root, 30);
  o.fileSizeLimit = 64 << 20;  // should the output grow without end
  const RunResult r = RunWatched(KorvaldBinary(), o, root.path(), {kReport, kDuplicates});
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
  const std::string report = ReadFile(root / kReport);
  const std::vector<std::string> sections = SectionNames(report);
  EXPECT_TRUE(sections.size() == 1 && sections[0] == "QARBO000.DAT")
      << sections.size() << " sections in a report of " << report.size() << " bytes";
  ASSERT_TRUE(FileExists(root / kDuplicates));
  EXPECT_TRUE(SameBytes(ReadFile(root / kDuplicates), first + second));
}

INSTANTIATE_TEST_SUITE_P(
    UnderDataFileNames, OwnOutputTest,
    ::testing::Values(OwnOutputCase{"UnnumberedToReport", "QARBO.DAT", "KORVALD.REP", false},
                      OwnOutputCase{"NumberedToOldReport", "QARBO001.DAT", "KORVALD.REP", true},
                      OwnOutputCase{"UnnumberedToDuplicates", "QARBO.DAT", "KORVALD.DBL", false},
                      OwnOutputCase{"UnnumberedToOldDuplicates", "QARBO.DAT", "KORVALD.DBL", true}),
    [](const auto& c) { return std::string(c.param.label); });

// Makes a file immutable for as long as the object lives, where the host
// allows it: then not even the superuser can open it for writing, so a run
// as root still shows that data files are only ever opened for reading.
class Immutable {
 public:
  explicit Immutable(const std::string& path) : path_(path) { set_ = Change(true); }
  ~Immutable() {
    if (set_) Change(false);
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;

 private:
  bool Change(bool on) {
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
  }
  std::string path_;
  bool set_ = false;
};

TEST(ReadOnlyDataTest, ReadOnlyFilesAreCheckedLikeAnyOther) {
  TempDir root;
  mkdir((root / "db").c_str(), 0755);
  WriteFile(root / "db/QARBO000.DBK", "old");
  WriteFile(root / "db/QARBO000.DAT", Record(1, "One ~") + Record(2, "Two"));
  WriteFile(root / "db/QARBO.DAT", Record(2, "Two again"));
  std::vector<std::unique_ptr<Immutable>> locks;
  for (const char* name : {"db/QARBO000.DBK", "db/QARBO000.DAT", "db/QARBO.DAT"}) {
    ASSERT_EQ(chmod((root / name).c_str(), 0444), 0);
    locks.push_back(std::make_unique<Immutable>(root / name));
  }

  const RunResult r = RunWatched(KorvaldBinary(), InDatabase(root), root.path(), {kReport, kDuplicates});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string report = ReadFile(root / kReport);
  EXPECT_NE(report.find("QARBO000.DBK exists"), std::string::npos);
  EXPECT_EQ(SectionLines(report, "QARBO000.DAT"),
            std::vector<std::string>{"Tilde\t9\t1"});
  EXPECT_EQ(SectionNames(report), (std::vector<std::string>{"QARBO000.DAT", "QARBO.DAT"}));
  EXPECT_EQ(ReadFile(root / kDuplicates), Record(2, "Two") + Record(2, "Two again"));
}

// A data file that a writer appends to while it is scanned is read as it
// was when it was opened: the scan (and so the run) is bounded by the
// database's size. The file is long enough (sparse) that the appending
// comes while the scan is still far from its end.
TEST(GrowingFileTest, IsReadAsItWasOpened) {
  TempDir root;
  mkdir((root / "db").c_str(), 0755);
  const std::string data = root / "db/QARBO000.DAT";
  const std::int64_t size = kTwoGiB;
  WriteSparseFile(data, size, {{0, Record(1, "First")}});
  RunOptions o = InDatabase(root, 240);
  o.actOnText = "Scanning file ";
  o.act = [&] {
    const int fd = open(data.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const std::string more = Cp437("~~~\r\n") + Record(2, "Appended");
    ASSERT_EQ(write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    close(fd);
  };
  // Not watched: the data file changes, by the test's own hand.
  const RunResult r = korvald::testing::RunChild(KorvaldBinary(), o);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string report = ReadFile(root / kReport);
  EXPECT_EQ(SectionLines(report, "QARBO000.DAT"),
            std::vector<std::string>{"Nothing to report for this file"});
  EXPECT_EQ(LineStartingWith(report, "Range\t"), "Range\t1 \xC4 1");
}

// Offsets beyond 2 GiB are written in full, and a record end that far from
// the file's first number field is far from it (not wrapped round to a
// negative gap that would mark record 7 for deletion). Holes read as zero
// bytes, which the scan passes over.
TEST(LargeFileTest, OffsetsBeyondTwoGiBAreTrue) {
  TempDir root;
  mkdir((root / "db").c_str(), 0755);
  const std::int64_t size = kTwoGiB + 65536;
  const std::int64_t tail = kTwoGiB + 40000;
  const std::string recordEnd = Cp437("«PG»\r\n");
  const std::string late = Record(8, "Record beyond two GiB");
  WriteSparseFile(root / "db/QARBO000.DAT", size,
                  {{0, Record(7, "Header record")},
                   {kTwoGiB - 1, "~~"},
                   {kTwoGiB + 4095, "\n"},
                   {tail, recordEnd + late + "~"},
                   {size - 1, "\r"}});

  const RunResult r = RunWatched(KorvaldBinary(), InDatabase(root, 240), root.path(), {kReport});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string report = ReadFile(root / kReport);
  const std::string tilde = std::to_string(tail + static_cast<std::int64_t>(recordEnd.size() + late.size()));
  const std::string last = std::to_string(size - 1);
  EXPECT_EQ(SectionLines(report, "QARBO000.DAT"),
            (std::vector<std::string>{"Tilde\t2147483647\t7", "Tilde\t2147483648\t7",
                                      "Odd LineFeed\t2147487743\t7", "Tilde\t" + tilde + "\t8",
                                      "Odd field/record end\t" + last + "\t8",
                                      "Odd Carriage Return\t" + last + "\t8"}));
  EXPECT_EQ(LineStartingWith(report, "Range\t"), "Range\t7 \xC4 8");
  EXPECT_EQ(LineStartingWith(report, "Marked for deletion:"),
            "Marked for deletion:\t\xAEMDUL\xAF" "Count: 0\xAEMDNM\xAF");
}

// Ctrl-C during a long scan ends the run at once with status 255 and no
// word of the program's own; the data files are untouched.
TEST(UserBreakTest, InterruptDuringTheScanEndsWith255) {
  TempDir root;
  mkdir((root / "db").c_str(), 0755);
  // Long enough that the scan is still running when the break arrives.
  WriteSparseFile(root / "db/QARBO000.DAT", std::int64_t{8} << 30, {{0, Record(1, "Start")}});
  WriteFile(root / "db/QARBO001.DAT", Record(2, "Second"));

  // At many moments of the status line's writing and after it.
  constexpr int kRuns = 30;
  for (int run = 0; run < kRuns && !::testing::Test::HasFailure(); ++run) {
    RunOptions o = InDatabase(root, 60);
    o.interruptOnText = "Scanning file ";
    o.interruptDelayMicroseconds = run * 100;
    const RunResult r = RunWatched(KorvaldBinary(), o, root.path(), {kReport});
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.status, 255);
    // A break that comes just as a line is ended may add an empty one.
    std::vector<std::string> lines = Lines(r.err);
    std::erase(lines, std::string());
    EXPECT_EQ(lines, std::vector<std::string>{"Scanning file " + (root / "db/QARBO000.DAT")})
        << "delay " << run * 100 << " us";
    // The break's own line, on a line of its own, last.
    EXPECT_EQ(Lines(r.console).back(), "korvald: interrupted: KORVALD.REP is incomplete")
        << "delay " << run * 100 << " us";
    EXPECT_TRUE(FileExists(root / kReport));
  }
}

}  // namespace
}  // namespace korvald::fault
