// The two output files under a full disk and with something other than a
// regular file already standing at their names.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "fault/fault_support.h"
#include "process.h"
#include "records.h"
#include "report_reading.h"
#include "test_support.h"

namespace korvald::fault {
namespace {

using korvald::testing::ConsoleStream;
using korvald::testing::KorvaldBinary;
using korvald::testing::Lines;
using korvald::testing::ReadFile;
using korvald::testing::Record;
using korvald::testing::RunOptions;
using korvald::testing::RunResult;
using korvald::testing::TempDir;
using korvald::testing::WithoutClock;
using korvald::testing::WriteFile;

constexpr char kReport[] = "db/KORVALD.REP";
constexpr char kDuplicates[] = "db/KORVALD.DBL";

// A report far longer than its 4096-byte buffer: one tilde per record.
void WriteLongReportDatabase(const TempDir& root) {
  std::string data;
  for (int n = 1; n <= 1000; ++n) data += Record(n, "Name ~ " + std::to_string(n));
  WriteFile(root / "db/QARBO000.DAT", data);
}

// A short report and a duplicates file of about 8000 bytes.
void WriteLongDuplicatesDatabase(const TempDir& root) {
  WriteFile(root / "db/QARBO000.DAT", Record(5, std::string(4000, 'a')) + Record(6, "Once only") +
                                          Record(5, std::string(4000, 'b')));
}

struct DiskFullCase {
  const char* label;
  bool duplicates;  // the limit hits KORVALD.DBL rather than KORVALD.REP
  std::int64_t limit;
  bool ignoreSignal = true;  // SIGXFSZ ignored by whoever started the run
};

void PrintTo(const DiskFullCase& c, std::ostream* os) { *os << c.label; }

class DiskFullTest : public ::testing::TestWithParam<DiskFullCase> {};

// The limit stops a write part-way (a short write) or exactly at a buffer's
// end (the next write fails outright); either way the file keeps what had
// reached it and the run stops with code 101 at that file's write.
TEST_P(DiskFullTest, StopsWithCode101AndKeepsWhatReachedTheFile) {
  const DiskFullCase& c = GetParam();
  TempDir root;
  mkdir((root / "db").c_str(), 0755);
  if (c.duplicates) {
    WriteLongDuplicatesDatabase(root);
  } else {
    WriteLongReportDatabase(root);
  }

  const RunResult full = RunWatched(KorvaldBinary(), InDatabase(root), root.path(), {kReport, kDuplicates});
  ASSERT_EQ(full.status, 0) << full.err;
  const std::string fullReport = ReadFile(root / kReport);
  const std::string fullDuplicates = c.duplicates ? ReadFile(root / kDuplicates) : "";
  const std::string& limited = c.duplicates ? fullDuplicates : fullReport;
  ASSERT_GT(static_cast<std::int64_t>(limited.size()), c.limit + 4096) << "fixture too small";
  // The limit holds for every file the run writes, so the whole report must fit.
  if (c.duplicates) {
    ASSERT_LT(static_cast<std::int64_t>(fullReport.size()), c.limit) << "fixture too large";
  }
  unlink((root / kReport).c_str());
  unlink((root / kDuplicates).c_str());

  RunOptions o = InDatabase(root);
  o.fileSizeLimit = c.limit;
  o.ignoreFileSizeSignal = c.ignoreSignal;
  const RunResult r = RunWatched(KorvaldBinary(), o, root.path(), {kReport, kDuplicates});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 101);
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(Lines(r.err).back(),
            c.duplicates ? "Runtime error 101 at 0005:0002." : "Runtime error 101 at 0004:0002.");

  const std::string report = ReadFile(root / kReport);
  if (c.duplicates) {
    EXPECT_EQ(WithoutClock(report), WithoutClock(fullReport)) << "the report was complete";
    const std::string duplicates = ReadFile(root / kDuplicates);
    EXPECT_EQ(static_cast<std::int64_t>(duplicates.size()), c.limit);
    EXPECT_TRUE(fullDuplicates.starts_with(duplicates));
  } else {
    EXPECT_EQ(static_cast<std::int64_t>(report.size()), c.limit);
    EXPECT_TRUE(WithoutClock(fullReport).starts_with(WithoutClock(report)));
    EXPECT_FALSE(korvald::testing::FileExists(root / kDuplicates));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DiskFullTest,
    ::testing::Values(DiskFullCase{"ReportShortWrite", false, 6000},
                      DiskFullCase{"ReportFullAtBufferEnd", false, 4096},
                      DiskFullCase{"ReportNothingFits", false, 0},
                      DiskFullCase{"DuplicatesShortWrite", true, 3000},
                      DiskFullCase{"DuplicatesFullAtBufferEnd", true, 2 * 1026},
                      DiskFullCase{"DuplicatesFirstWriteShort", true, 1000},
                      // A shell's "ulimit -f" leaves SIGXFSZ at its default; a
                      // write that can store nothing would then kill the run
                      // instead of failing.
                      DiskFullCase{"ReportLimitWithSignalAtDefault", false, 4096, false},
                      DiskFullCase{"DuplicatesLimitWithSignalAtDefault", true, 2 * 1026, false}),
    [](const auto& c) { return std::string(c.param.label); });

enum class Obstacle {
  kDirectory,
  kFifo,
  kLinkOutside,
  kDanglingLinkOutside,
  kLinkToDevice,
};

struct ObstacleCase {
  const char* label;
  Obstacle obstacle;
  bool atDuplicates;  // at KORVALD.DBL rather than KORVALD.REP
};

void PrintTo(const ObstacleCase& c, std::ostream* os) { *os << c.label; }

class OutputObstacleTest : public ::testing::TestWithParam<ObstacleCase> {};

// Whatever stands at an output name that is not a regular file stays as
// it was, and so does anything it leads to; the run stops at once with
// code 5 at that file's create instead of waiting on a FIFO or writing
// into some other file.
TEST_P(OutputObstacleTest, StopsWithCode5AndLeavesItAlone) {
  const ObstacleCase& c = GetParam();
  TempDir root;
  mkdir((root / "db").c_str(), 0755);
  mkdir((root / "outside").c_str(), 0755);
  WriteFile(root / "outside/target", "precious bytes\r\n");
  WriteFile(root / "db/QARBO000.DAT", Record(5, "First") + Record(6, "Other") + Record(5, "Second"));
  WriteFile(root / "db/QARBO001.DAT", Record(7, "In the second file"));
  const std::string at = root / (c.atDuplicates ? kDuplicates : kReport);
  switch (c.obstacle) {
    case Obstacle::kDirectory:
      ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
      WriteFile(at + "/inside", "x");
      break;
    case Obstacle::kFifo:
      ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
      break;
    case Obstacle::kLinkOutside:
      ASSERT_EQ(symlink((root / "outside/target").c_str(), at.c_str()), 0);
      break;
    case Obstacle::kDanglingLinkOutside:
      ASSERT_EQ(symlink((root / "outside/created-through-link").c_str(), at.c_str()), 0);
      break;
    case Obstacle::kLinkToDevice:
      ASSERT_EQ(symlink("/dev/null", at.c_str()), 0);
      break;
  }

  RunOptions o = InDatabase(root);
  o.timeoutSeconds = 20;
  const std::vector<std::string> outputs =
      c.atDuplicates ? std::vector<std::string>{kReport} : std::vector<std::string>{};
  const RunResult r = RunWatched(KorvaldBinary(), o, root.path(), outputs);
  EXPECT_EQ(r.status, 5);
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(Lines(r.err).back(),
            c.atDuplicates ? "Runtime error 005 at 0005:0001." : "Runtime error 005 at 0004:0001.");
  if (c.atDuplicates) {
    const std::string report = ReadFile(root / kReport);
    EXPECT_NE(report.find("Used more than once:\t5 "), std::string::npos);
    EXPECT_TRUE(report.ends_with("\xAF\r\n\r\n")) << "the report was closed before the harvest";
  }
}

INSTANTIATE_TEST_SUITE_P(
    AtOutputNames, OutputObstacleTest,
    ::testing::Values(ObstacleCase{"ReportDirectory", Obstacle::kDirectory, false},
                      ObstacleCase{"ReportFifo", Obstacle::kFifo, false},
                      ObstacleCase{"ReportLinkOutside", Obstacle::kLinkOutside, false},
                      ObstacleCase{"ReportDanglingLink", Obstacle::kDanglingLinkOutside, false},
                      ObstacleCase{"ReportLinkToDevice", Obstacle::kLinkToDevice, false},
                      ObstacleCase{"DuplicatesDirectory", Obstacle::kDirectory, true},
                      ObstacleCase{"DuplicatesFifo", Obstacle::kFifo, true},
                      ObstacleCase{"DuplicatesLinkOutside", Obstacle::kLinkOutside, true},
                      ObstacleCase{"DuplicatesDanglingLink", Obstacle::kDanglingLinkOutside, true},
                      ObstacleCase{"DuplicatesLinkToDevice", Obstacle::kLinkToDevice, true}),
    [](const auto& c) { return std::string(c.param.label); });

// A FIFO with a reader waiting on it is refused just the same: nothing is
// written into it.
TEST(FifoAtOutputTest, FifoWithAReaderGetsNothing) {
  TempDir root;
  mkdir((root / "db").c_str(), 0755);
  WriteFile(root / "db/QARBO000.DAT", Record(5, "First"));
  const std::string fifo = root / kReport;
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  const RunResult r = RunWatched(KorvaldBinary(), InDatabase(root), root.path(), {});
  EXPECT_EQ(r.status, 5);
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(Lines(r.err).back(), "Runtime error 005 at 0004:0001.");
  char byte;
  EXPECT_LE(read(reader, &byte, 1), 0) << "something was written into the FIFO";
  close(reader);
}

// With no descriptor left for opening a file of the database (the first
// is the backup name QARBO000.DBK), that is the run's failure (code 4),
// not an absent file. A data file takes one descriptor, as an output does,
// so the first open of the run is the one that fails.
TEST(OpenFileLimitTest, TooFewDescriptorsToOpenADataFileStopTheRun) {
  TempDir root;
  mkdir((root / "db").c_str(), 0755);
  WriteFile(root / "db/QARBO000.DAT", Record(5, "First"));
  RunOptions o = InDatabase(root);
  o.openFileLimit = 5;  // standard three, start directory, lock
  const RunResult r = RunWatched(KorvaldBinary(), o, root.path(), {});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "Runtime error 004 at 0001:0006.\n");
  EXPECT_NE(r.console.find("korvald: failed: cannot open QARBO000.DBK in "), std::string::npos)
      << r.console;
  EXPECT_FALSE(korvald::testing::FileExists(root / "db/KORVALD.REP"));
}

// With no descriptor left for the lock (the three standard ones and the
// start directory held fill a limit of 4), the run stops before writing
// anything, with code 4, rather than going on unlocked.
TEST(OpenFileLimitTest, NoDescriptorForTheLockStopsTheRun) {
  TempDir root;
  mkdir((root / "db").c_str(), 0755);
  WriteFile(root / "db/QARBO000.DAT", Record(5, "First"));
  RunOptions o = InDatabase(root);
  o.openFileLimit = 4;
  const RunResult r = RunWatched(KorvaldBinary(), o, root.path(), {});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "Runtime error 004 at 0001:0005.\n");
  EXPECT_NE(r.console.find("cannot lock "), std::string::npos) << r.console;
}

struct ConsoleCase {
  const char* label;
  ConsoleStream console;
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.label; }

class ConsoleGoneTest : public ::testing::TestWithParam<ConsoleCase> {};

// With no terminal and standard error gone, console text has nowhere to
// go; the run still completes, and the outputs hold exactly what they
// hold when the console can be written.
TEST_P(ConsoleGoneTest, OutputsHoldOnlyTheirOwnContent) {
  TempDir root;
  mkdir((root / "db").c_str(), 0755);
  WriteFile(root / "db/QARBO000.DBK", "old");
  WriteFile(root / "db/QARBO000.DAT", Record(5, "First ~") + Record(6, "Once only"));
  WriteFile(root / "db/QARBO.DAT", Record(5, "Second") + Record(40000, "Too large"));
  const RunResult normal = RunWatched(KorvaldBinary(), InDatabase(root), root.path(), {kReport, kDuplicates});
  ASSERT_EQ(normal.status, 0);
  const std::string report = ReadFile(root / kReport);
  const std::string duplicates = ReadFile(root / kDuplicates);

  RunOptions o = InDatabase(root);
  o.console = GetParam().console;
  const RunResult r = RunWatched(KorvaldBinary(), o, root.path(), {kReport, kDuplicates});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(WithoutClock(ReadFile(root / kReport)), WithoutClock(report));
  EXPECT_EQ(ReadFile(root / kDuplicates), duplicates);
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleGoneTest,
                         ::testing::Values(ConsoleCase{"BrokenPipe", ConsoleStream::kBrokenPipe},
                                           ConsoleCase{"Closed", ConsoleStream::kClosed}),
                         [](const auto& c) { return std::string(c.param.label); });

// The number of the operation that creates KORVALD.DBL (the run's second
// create) in a traced run of the faulty build.
std::uint64_t DuplicatesCreate(const TempDir& root, const TempDir& scratch) {
  RunOptions traced = InDatabase(root);
  traced.env = {{"KORVALD_FAULT_TRACE", scratch / "trace"}};
  EXPECT_EQ(korvald::testing::RunChild(FaultyBinary(), traced).status, 0);
  int creates = 0;
  for (const std::string& line : Lines(ReadFile(scratch / "trace"))) {
    if (line.ends_with(" create") && ++creates == 2) return std::stoull(line);
  }
  ADD_FAILURE() << "no second create in the trace";
  return 0;
}

// Runs the faulty build, stopping it just before KORVALD.DBL is made, when
// the scan is over, for `change` to act; then lets it go on.
RunResult RunWithChangeBetweenThePasses(const TempDir& root, const std::function<void()>& change) {
  TempDir scratch;
  const std::uint64_t at = DuplicatesCreate(root, scratch);
  unlink((root / "db/KORVALD.REP").c_str());
  unlink((root / "db/KORVALD.DBL").c_str());
  RunOptions o = InDatabase(root);
  o.fileCreationMask = 022;
  o.env = {{"KORVALD_FAULT_PAUSE_AT", std::to_string(at)},
           {"KORVALD_FAULT_PAUSED", scratch / "paused"},
           {"KORVALD_FAULT_RESUME", scratch / "resume"}};
  std::thread changer([&] {
    for (int i = 0; i < 3000 && access((scratch / "paused").c_str(), F_OK) != 0; ++i) usleep(10'000);
    change();
    WriteFile(scratch / "resume", "");
  });
  const RunResult r = korvald::testing::RunChild(FaultyBinary(), o);
  changer.join();
  return r;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// The duplicates file gives others no more than the files whose records it
// holds, even when what the second pass opens is not what the scan read: a
// mode changed between the passes, or another file put under the name.
TEST(DuplicatesAccessTest, FollowsWhatTheSecondPassOpens) {
  const std::string first = Record(7, "First");
  const std::string secret = Record(7, "Secret");
  const struct {
    const char* name;
    std::function<void(const TempDir&)> change;
  } cases[] = {
      {"a chmod between the passes",
       [](const TempDir& root) { ASSERT_EQ(chmod((root / "db/QARBO001.DAT").c_str(), 0600), 0); }},
      {"a link to a private file renamed over the name",
       [](const TempDir& root) {
         ASSERT_EQ(symlink((root / "private/secret").c_str(), (root / "db/new-link").c_str()), 0);
         ASSERT_EQ(rename((root / "db/new-link").c_str(), (root / "db/QARBO001.DAT").c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    TempDir root;
    mkdir((root / "db").c_str(), 0755);
    mkdir((root / "private").c_str(), 0700);
    WriteFile(root / "db/QARBO000.DAT", first);
    WriteFile(root / "db/QARBO001.DAT", secret);
    WriteFile(root / "private/secret", secret);
    ASSERT_EQ(chmod((root / "db/QARBO000.DAT").c_str(), 0644), 0);
    ASSERT_EQ(chmod((root / "db/QARBO001.DAT").c_str(), 0644), 0);
    ASSERT_EQ(chmod((root / "private/secret").c_str(), 0600), 0);
    const RunResult r = RunWithChangeBetweenThePasses(root, [&] { c.change(root); });
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.console;
    EXPECT_EQ(ReadFile(root / "db/KORVALD.DBL"), first + secret) << c.name;
    EXPECT_EQ(ModeOf(root / "db/KORVALD.DBL") & 077, 0u) << c.name;
  }
}

}  // namespace
}  // namespace korvald::fault
