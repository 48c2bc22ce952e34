// The program among other hands at work in the file system: outputs that
// share their inode with other names, names re-linked or swapped while a
// run goes on, a second run on the same directory, start directories that
// are too deep to name or are moved away, and who may read the outputs.
//
// A race test repeats the run many times with a racer thread at work and
// checks after every run that nothing the racer put in the program's way
// was changed; it passes just as well when the racer never wins.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "fault/fault_support.h"
#include "process.h"
#include "records.h"
#include "report_reading.h"
#include "test_support.h"

namespace korvald::fault {
namespace {

using korvald::testing::Cp437;
using korvald::testing::DirectoryBeyondPathLimit;
using korvald::testing::KorvaldBinary;
using korvald::testing::Lines;
using korvald::testing::ReadFile;
using korvald::testing::Record;
using korvald::testing::RunChild;
using korvald::testing::RunOptions;
using korvald::testing::RunResult;
using korvald::testing::SameBytes;
using korvald::testing::SectionNames;
using korvald::testing::TempDir;
using korvald::testing::WriteFile;

constexpr char kReport[] = "db/KORVALD.REP";
constexpr char kDuplicates[] = "db/KORVALD.DBL";
constexpr char kSecondDataFile[] = "db/QARBO001.DAT";
constexpr char kOutsideFile[] = "outside/kept";
// A complete report ends with the summary's last line and an empty line.
constexpr std::string_view kReportEnd = "\xAF\r\n\r\n";
constexpr char kReportRefused[] = "Runtime error 005 at 0004:0001.";
constexpr char kDuplicatesRefused[] = "Runtime error 005 at 0005:0001.";

// Directories are made with exactly `mode`, whatever the umask.
void MakeDirectory(const std::string& path, mode_t mode = 0755) {
  if (mkdir(path.c_str(), mode) != 0 || chmod(path.c_str(), mode) != 0) {
    throw std::system_error(errno, std::generic_category(), "mkdir " + path);
  }
}

struct stat StatusOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
  return info;
}

// The file at `path`, read through one descriptor so that a name changed
// meanwhile cannot mix two files; nullopt when the name is absent or
// leads to the file with inode `except`.
std::optional<std::string> ReadUnlessInode(const std::string& path, ino_t except) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    EXPECT_EQ(errno, ENOENT) << path;
    return std::nullopt;
  }
  struct stat info {};
  EXPECT_EQ(fstat(fd, &info), 0) << path;
  std::optional<std::string> bytes;
  if (info.st_ino != except) {
    bytes.emplace();
    char chunk[65536];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
      bytes->append(chunk, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0) << "read " << path;
  }
  EXPECT_EQ(close(fd), 0);
  return bytes;
}

// Two data files, QARBO001.DAT among them, and a file outside the
// database; with `repeats`, record 5 stands in both data files, so the
// harvest reads QARBO001.DAT as well.
struct Database {
  std::string first = Record(5, "First") + Record(6, "Once only");
  std::string second;
  std::string outside = "Somebody else's file\r\n";
  std::string harvest;  // what KORVALD.DBL must hold

  Database(const TempDir& root, bool repeats) {
    second = Record(repeats ? 5 : 7, "In the second file");
    harvest = repeats ? Record(5, "First") + second : "";
    MakeDirectory(root / "db");
    MakeDirectory(root / "outside");
    WriteFile(root / "db/QARBO000.DAT", first);
    WriteFile(root / kSecondDataFile, second);
    WriteFile(root / kOutsideFile, outside);
  }
  const std::string& BytesOf(const std::string& relative) const {
    return relative == kOutsideFile ? outside : second;
  }
};

struct HardLinkCase {
  const char* label;
  const char* output;    // kReport or kDuplicates
  const char* linkedTo;  // kSecondDataFile or kOutsideFile
  bool repeats;          // some number is used twice, so the harvest runs
};

void PrintTo(const HardLinkCase& c, std::ostream* os) { *os << c.label; }

class HardLinkedOutputTest : public ::testing::TestWithParam<HardLinkCase> {};

// An output name that is a second name of another file, as "cp -al" or
// "rsync --link-dest" leave an old report behind, gets a new file of its
// own; the other name keeps its bytes, and a data file linked so is still
// scanned and harvested by its own bytes. A duplicates file the run does
// not write keeps its link.
TEST_P(HardLinkedOutputTest, OutputGetsANewFileAndTheOtherNameKeepsItsBytes) {
  const HardLinkCase& c = GetParam();
  TempDir root;
  const Database db(root, c.repeats);
  ASSERT_EQ(link((root / c.linkedTo).c_str(), (root / c.output).c_str()), 0);
  const ino_t shared = StatusOf(root / c.linkedTo).st_ino;
  const bool written = c.repeats || c.output == std::string_view(kReport);

  std::vector<std::string> outputs{kReport};
  if (c.repeats) outputs.push_back(kDuplicates);
  const RunResult r =
      RunWatched(KorvaldBinary(), InDatabase(root), root.path(), outputs,
                 written ? std::vector<std::string>{c.linkedTo} : std::vector<std::string>{});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string report = ReadFile(root / kReport);
  EXPECT_TRUE(report.ends_with(kReportEnd)) << "the report is complete";
  EXPECT_EQ(SectionNames(report), (std::vector<std::string>{"QARBO000.DAT", "QARBO001.DAT"}));
  EXPECT_TRUE(SameBytes(ReadFile(root / c.linkedTo), db.BytesOf(c.linkedTo)));
  if (written) {
    EXPECT_NE(StatusOf(root / c.output).st_ino, shared) << "the output is still the other file";
  } else {
    EXPECT_EQ(StatusOf(root / c.output).st_ino, shared) << "the stale duplicates file was replaced";
  }
  if (c.repeats) {
    EXPECT_TRUE(SameBytes(ReadFile(root / kDuplicates), db.harvest));
  }
}

INSTANTIATE_TEST_SUITE_P(
    SecondNames, HardLinkedOutputTest,
    ::testing::Values(
        HardLinkCase{"ReportLinkedToDataFile", kReport, kSecondDataFile, true},
        HardLinkCase{"ReportLinkedOutside", kReport, kOutsideFile, true},
        HardLinkCase{"DuplicatesLinkedToDataFile", kDuplicates, kSecondDataFile, true},
        HardLinkCase{"DuplicatesLinkedOutside", kDuplicates, kOutsideFile, true},
        HardLinkCase{"StaleDuplicatesLinkedToDataFile", kDuplicates, kSecondDataFile, false}),
    [](const auto& c) { return std::string(c.param.label); });

constexpr int kRacedRuns = 50;

enum class Racer {
  // Links the victim under the name and removes that link again: the name
  // comes and goes between the program's look at it and its removal.
  kLinksAndRemoves,
  // Links the victim under the name whenever the name is free: it comes
  // back between the program's removal and its exclusive create.
  kRelinksWhenFree,
};

struct RacingLinkCase {
  const char* label;
  Racer racer;
  const char* output;   // the name the racer links the victim under
  const char* victim;   // kSecondDataFile or kOutsideFile
  const char* refusal;  // the program's line when the name keeps coming back
};

void PrintTo(const RacingLinkCase& c, std::ostream* os) { *os << c.label; }

class RacingLinkerTest : public ::testing::TestWithParam<RacingLinkCase> {};

// Someone else links a file under an output name again and again while
// the program replaces that name. Every run ends normally, or refuses the
// name with code 5 at that output's create; the victim's bytes never
// change, and an output the program made holds exactly its own content
// (a duplicates file that read itself back would grow).
TEST_P(RacingLinkerTest, VictimKeepsItsBytesOverManyRuns) {
  const RacingLinkCase& c = GetParam();
  TempDir root;
  const Database db(root, true);
  const std::string victim = root / c.victim;
  const std::string name = root / c.output;
  const std::string& victimBytes = db.BytesOf(c.victim);
  const ino_t victimInode = StatusOf(victim).st_ino;
  const Tree before = Snapshot(root.path());

  std::atomic<long> links{0};
  std::atomic<long> failedSteps{0};  // other than the name being taken or gone
  int refused = 0;
  {
    // Removes only a link it made itself, so that an output the program
    // made stays for the check after the run.
    const bool removes = c.racer == Racer::kLinksAndRemoves;
    const std::jthread racer([&](std::stop_token stop) {
      while (!stop.stop_requested()) {
        if (link(victim.c_str(), name.c_str()) == 0) {
          ++links;
          if (removes && unlink(name.c_str()) != 0 && errno != ENOENT) ++failedSteps;
        } else if (errno != EEXIST) {
          ++failedSteps;
        }
      }
    });
    RunOptions o = InDatabase(root, 20);
    o.fileSizeLimit = 1 << 20;  // should an output read itself back
    for (int run = 0; run < kRacedRuns; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      const RunResult r = RunChild(KorvaldBinary(), o);
      ASSERT_EQ(Unhealthy(r), "");
      ASSERT_TRUE(r.status == 0 || r.status == 5) << "status " << r.status << ": " << r.err;
      if (r.status == 5) {
        ++refused;
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(Lines(r.err).back(), c.refusal);
      }
      ASSERT_TRUE(SameBytes(ReadFile(victim), victimBytes));
      ASSERT_EQ(StatusOf(victim).st_ino, victimInode);
      if (r.status != 0) continue;
      if (const auto report = ReadUnlessInode(root / kReport, victimInode)) {
        EXPECT_TRUE(report->ends_with(kReportEnd)) << "the report is complete";
      }
      if (const auto duplicates = ReadUnlessInode(root / kDuplicates, victimInode)) {
        EXPECT_TRUE(SameBytes(*duplicates, db.harvest));
      }
    }
  }
  EXPECT_EQ(failedSteps.load(), 0);
  RecordProperty("racerLinks", static_cast<int>(links.load()));
  RecordProperty("runsRefused", refused);
  // The racer's links moved the victim's status-change time; nothing else
  // outside the outputs may differ.
  for (const std::string& change :
       Differences(before, Snapshot(root.path()), {kReport, kDuplicates}, {c.victim})) {
    ADD_FAILURE() << change;
  }
}

INSTANTIATE_TEST_SUITE_P(
    UnderOutputNames, RacingLinkerTest,
    ::testing::Values(RacingLinkCase{"DataFileAtReport", Racer::kLinksAndRemoves, kReport,
                                     kSecondDataFile, kReportRefused},
                      RacingLinkCase{"OutsideFileAtReport", Racer::kLinksAndRemoves, kReport,
                                     kOutsideFile, kReportRefused},
                      RacingLinkCase{"DataFileAtDuplicates", Racer::kLinksAndRemoves, kDuplicates,
                                     kSecondDataFile, kDuplicatesRefused},
                      RacingLinkCase{"OutsideFileAtDuplicates", Racer::kLinksAndRemoves,
                                     kDuplicates, kOutsideFile, kDuplicatesRefused},
                      RacingLinkCase{"DataFileBackAtReport", Racer::kRelinksWhenFree, kReport,
                                     kSecondDataFile, kReportRefused},
                      RacingLinkCase{"DataFileBackAtDuplicates", Racer::kRelinksWhenFree,
                                     kDuplicates, kSecondDataFile, kDuplicatesRefused}),

    [](const auto& c) { return std::string(c.param.label); });

struct ModeCase {
  const char* label;
  mode_t dataMode;    // QARBO000.DAT's permission bits
  int creationMask;   // the run's umask
  mode_t backupMode;  // QARBO000.DBK's, found first; 0 for no backup file
  mode_t expected;    // both outputs'
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.label; }

class OutputModeTest : public ::testing::TestWithParam<ModeCase> {};

// The outputs tell what is in the data: their owner may always read and
// write them, others never more than the first file found (backup or data
// file) gives them, and the umask narrows that further. Nobody may execute
// them.
TEST_P(OutputModeTest, OthersGetNoMoreThanTheFirstFileFoundGives) {
  const ModeCase& c = GetParam();
  TempDir root;
  MakeDirectory(root / "db");
  WriteFile(root / "db/QARBO000.DAT", Record(5, "First") + Record(5, "Second"));
  ASSERT_EQ(chmod((root / "db/QARBO000.DAT").c_str(), c.dataMode), 0);
  if (c.backupMode != 0) {
    WriteFile(root / "db/QARBO000.DBK", "old");
    ASSERT_EQ(chmod((root / "db/QARBO000.DBK").c_str(), c.backupMode), 0);
  }

  RunOptions o = InDatabase(root);
  o.fileCreationMask = c.creationMask;
  const RunResult r = RunWatched(KorvaldBinary(), o, root.path(), {kReport, kDuplicates});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* output : {kReport, kDuplicates}) {
    EXPECT_EQ(StatusOf(root / output).st_mode & 07777, c.expected)
        << output << " has mode " << std::oct << (StatusOf(root / output).st_mode & 07777);
  }
}

INSTANTIATE_TEST_SUITE_P(
    FirstFileModes, OutputModeTest,
    ::testing::Values(ModeCase{"OwnerOnly", 0600, 022, 0, 0600},
                      ModeCase{"GroupMayRead", 0640, 022, 0, 0640},
                      ModeCase{"AllMayRead", 0644, 022, 0, 0644},
                      ModeCase{"ReadOnlyDataOwnerStillWrites", 0444, 022, 0, 0644},
                      ModeCase{"BackupFoundFirstCounts", 0644, 022, 0600, 0600},
                      ModeCase{"UmaskNarrowsFurther", 0644, 077, 0, 0600},
                      ModeCase{"GroupWriteKeptWithoutUmask", 0664, 0, 0, 0664},
                      ModeCase{"NeverExecutable", 0755, 0, 0, 0644}),
    [](const auto& c) { return std::string(c.param.label); });

// The duplicates file holds records of every data file, so it gives
// others no more than the strictest of them; the report follows the
// first file found.
TEST(OutputModeTest, DuplicatesGiveNoMoreThanEveryDataFile) {
  TempDir root;
  MakeDirectory(root / "db");
  WriteFile(root / "db/QARBO000.DAT", Record(5, "Open to all"));
  WriteFile(root / "db/QARBO001.DAT", Record(5, "Owner only"));
  ASSERT_EQ(chmod((root / "db/QARBO000.DAT").c_str(), 0644), 0);
  ASSERT_EQ(chmod((root / "db/QARBO001.DAT").c_str(), 0600), 0);
  RunOptions o = InDatabase(root);
  o.fileCreationMask = 022;
  const RunResult r = RunWatched(KorvaldBinary(), o, root.path(), {kReport, kDuplicates});
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat report {
  }, duplicates{};
  ASSERT_EQ(stat((root / kReport).c_str(), &report), 0);
  ASSERT_EQ(stat((root / kDuplicates).c_str(), &duplicates), 0);
  EXPECT_EQ(report.st_mode & 07777, 0644u);
  EXPECT_EQ(duplicates.st_mode & 07777, 0600u);
}

// In a shared sticky directory a duplicates file that another user made
// open to all is replaced by a new file of the run's user, as private as
// the data; the other user's file keeps its bytes, owner and mode under
// the name it still has.
TEST(OutputOwnerTest, AnotherUsersFileInAStickyDirectoryIsReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another user";
  constexpr uid_t kOtherUser = 65534;
  TempDir root;
  MakeDirectory(root / "db", 01777);
  MakeDirectory(root / "keep");
  WriteFile(root / "db/QARBO000.DAT", Record(5, "First") + Record(5, "Second"));
  ASSERT_EQ(chmod((root / "db/QARBO000.DAT").c_str(), 0600), 0);
  const std::string theirs = "Another user's bytes\r\n";
  WriteFile(root / kDuplicates, theirs);
  ASSERT_EQ(chmod((root / kDuplicates).c_str(), 0666), 0);
  ASSERT_EQ(link((root / kDuplicates).c_str(), (root / "keep/theirs").c_str()), 0);
  ASSERT_EQ(chown((root / kDuplicates).c_str(), kOtherUser, kOtherUser), 0);

  RunOptions o = InDatabase(root);
  o.fileCreationMask = 022;
  const RunResult r =
      RunWatched(KorvaldBinary(), o, root.path(), {kReport, kDuplicates}, {"keep/theirs"});
  EXPECT_EQ(r.status, 0) << r.err;
  const struct stat made = StatusOf(root / kDuplicates);
  const struct stat kept = StatusOf(root / "keep/theirs");
  EXPECT_NE(made.st_ino, kept.st_ino);
  EXPECT_EQ(made.st_uid, geteuid());
  EXPECT_EQ(made.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(root / kDuplicates), Record(5, "First") + Record(5, "Second"));
  EXPECT_EQ(kept.st_uid, kOtherUser);
  EXPECT_EQ(kept.st_mode & 07777, 0666u);
  EXPECT_EQ(ReadFile(root / "keep/theirs"), theirs);
}

struct LockCase {
  const char* label;
  bool throughLink;  // the run names the directory by a symbolic link to it
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.label; }

class DirectoryLockTest : public ::testing::TestWithParam<LockCase> {};

// While another run holds the data directory, whatever name it was given
// by, a second run stops at once with code 5 before it writes anything,
// and an old report stays as it was; once the directory is let go, a run
// goes through.
TEST_P(DirectoryLockTest, SecondRunStopsBeforeWritingAnything) {
  const LockCase& c = GetParam();
  TempDir root;
  MakeDirectory(root / "db");
  MakeDirectory(root / "start");
  ASSERT_EQ(symlink((root / "db").c_str(), (root / "alias").c_str()), 0);
  WriteFile(root / "db/QARBO000.DAT", Record(5, "First") + Record(5, "Second"));
  WriteFile(root / kReport, "An earlier run's report\r\n");
  RunOptions o = InDatabase(root);
  if (c.throughLink) {
    o.cwd = root / "start";
    o.args = {root / "alias"};
  }

  const int held = open((root / "db").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const RunResult busy = RunWatched(KorvaldBinary(), o, root.path(), {});
  EXPECT_EQ(busy.status, 5);
  EXPECT_EQ(Lines(busy.err), std::vector<std::string>{"Runtime error 005 at 0001:0004."});
  ASSERT_EQ(close(held), 0);

  const RunResult released = RunWatched(KorvaldBinary(), o, root.path(), {kReport, kDuplicates});
  EXPECT_EQ(released.status, 0) << released.err;
  EXPECT_TRUE(ReadFile(root / kReport).ends_with(kReportEnd)) << "the report is complete";
}

INSTANTIATE_TEST_SUITE_P(OneRunPerDirectory, DirectoryLockTest,
                         ::testing::Values(LockCase{"StartedInside", false},
                                           LockCase{"NamedThroughALink", true}),
                         [](const auto& c) { return std::string(c.param.label); });

// Started with no argument in a database directory whose full path is
// longer than the host can hand back, the run finds that path by walking
// up and shows its first bytes, and returns to it at the end.
TEST(StartDirectoryTest, DatabaseBeyondThePathLimitIsShownByItsTruePath) {
  TempDir away;
  const DirectoryBeyondPathLimit deep(std::filesystem::canonical(away.path()), 45);
  ASSERT_GT(deep.path().size(), static_cast<std::size_t>(PATH_MAX));
  deep.WriteFile("QARBO000.DAT", Record(3, "Only record"));

  RunOptions o;
  o.cwd = deep.path();
  const RunResult r = RunChild(KorvaldBinary(), o);
  EXPECT_EQ(Unhealthy(r), "");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string shown = deep.path().substr(0, 50);
  EXPECT_TRUE(r.err.starts_with("Scanning file " + shown + "/QARBO000.DAT\n")) << r.err;
  const std::optional<std::string> report = deep.ReadFile("KORVALD.REP");
  ASSERT_TRUE(report.has_value());
  EXPECT_NE(report->find("\r\nLocation:\t" + shown + "\r\nDate:\t"), std::string::npos)
      << "shown as " << shown;
  EXPECT_TRUE(report->ends_with(kReportEnd)) << "the report is complete";
  EXPECT_FALSE(deep.ReadFile("KORVALD.DBL").has_value());
}

// The start directory is held, not named: moved elsewhere while the run
// checks another directory, it is still returned to at the end. (One
// removed meanwhile cannot be: see the test of a start directory removed
// before the run.)
TEST(StartDirectoryTest, StartDirectoryMovedDuringTheRunIsReturnedTo) {
  TempDir root;
  TempDir away;
  MakeDirectory(root / "db");
  // Each number too large for the table shows an ERROR line: far
  // more than a pipe holds, so while the directory is being moved (and
  // standard error is not read) the scan cannot get past them, let alone
  // to the return.
  constexpr int kErrorLines = 4 * 65536 / 6;
  std::string data = Record(1, "Start");
  for (int i = 0; i < kErrorLines; ++i) data += Record(99999, "");
  WriteFile(root / "db/QARBO000.DAT", data);
  MakeDirectory(away / "start");

  RunOptions o;
  o.args = {root / "db"};
  o.cwd = away / "start";
  bool movedBeforeTheEnd = false;
  o.actOnText = "Scanning file ";
  o.act = [&] {
    ASSERT_EQ(rename((away / "start").c_str(), (away / "moved").c_str()), 0);
    movedBeforeTheEnd = !ReadFile(root / kReport).ends_with(kReportEnd);
  };
  const RunResult r = RunWatched(KorvaldBinary(), o, root.path(), {kReport});
  const std::vector<std::string> lines = Lines(r.err);
  EXPECT_EQ(r.status, 0) << (lines.empty() ? "" : lines.back());
  EXPECT_TRUE(movedBeforeTheEnd) << "the report was complete before the start directory moved";
  EXPECT_TRUE(ReadFile(root / kReport).ends_with(kReportEnd)) << "the report is complete";
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("ERROR: "); }),
            kErrorLines);
}

// A field too large for a record number, inside a harvested record and
// longer than the window, is decided before any of its bytes go out: the
// harvest's "ERROR" line comes before the failure of the write those
// bytes fill, and the duplicates file holds what fitted.
TEST(HarvestOrderTest, ErrorLineComesBeforeTheFailingWrite) {
  TempDir root;
  MakeDirectory(root / "db");
  const std::string tooLarge = "R#:" + std::string(9000, '9') + Cp437("·\r\n«PG»\r\n");
  const std::string harvested = Record(7, "First") + tooLarge + Record(8, "Once only");
  WriteFile(root / "db/QARBO000.DAT", harvested + Record(7, "Second"));

  RunOptions o = InDatabase(root);
  o.fileSizeLimit = 1000;  // the first 1026-byte write fails
  const RunResult r = RunWatched(KorvaldBinary(), o, root.path(), {kReport, kDuplicates});
  EXPECT_EQ(r.status, 101);
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_GE(lines.size(), 5u) << r.err;
  const std::string data = root / "db/QARBO000.DAT";
  const std::string kError =
      "ERROR: QARBO000.DAT at 19: record number 999999999999... is above 32767";
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
            (std::vector<std::string>{"Scanning file " + data, kError}));
  EXPECT_EQ(
      std::vector<std::string>(lines.end() - 3, lines.end()),
      (std::vector<std::string>{"Harvesting file " + data, kError + " (copying repeated records)",
                                "Runtime error 101 at 0005:0002."}));
  EXPECT_TRUE(ReadFile(root / kReport).ends_with(kReportEnd)) << "the report is complete";
  const std::string duplicates = ReadFile(root / kDuplicates);
  EXPECT_EQ(duplicates.size(), 1000u);
  EXPECT_TRUE(harvested.starts_with(duplicates));
}

// True once the task is asleep in the kernel.
bool IsAsleep(pid_t task) {
  const std::string stat = ReadFile("/proc/self/task/" + std::to_string(task) + "/stat");
  const auto end = stat.rfind(')');
  return end != std::string::npos && stat.size() > end + 2 && stat[end + 2] == 'S';
}

// A thread that opens a FIFO for writing, which returns only once someone
// opens it for reading. The object lets it go by doing so itself.
class WaitingWriter {
 public:
  explicit WaitingWriter(const std::string& fifo) : fifo_(fifo) {
    thread_ = std::thread([this] {
      task_ = gettid();
      fd_ = open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
      opened_ = true;
    });
    while (task_ == 0 || (!opened_ && !IsAsleep(task_))) std::this_thread::yield();
  }
  ~WaitingWriter() {
    const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(reader, 0) << "cannot let the writer go";
    thread_.join();
    EXPECT_GE(fd_, 0);
    if (fd_ >= 0) {
      EXPECT_EQ(close(fd_), 0);
    }
    if (reader >= 0) {
      EXPECT_EQ(close(reader), 0);
    }
  }
  WaitingWriter(const WaitingWriter&) = delete;
  WaitingWriter& operator=(const WaitingWriter&) = delete;
  bool Opened() const { return opened_; }

 private:
  std::string fifo_;
  std::atomic<pid_t> task_{0};
  std::atomic<bool> opened_{false};
  int fd_ = -1;  // the writer's, read only after the join
  std::thread thread_;
};

constexpr int kSwappedRuns = 100;

// A data-file name is never opened when it leads to a FIFO, not even when
// a FIFO is swapped in under it between the look at the name and the
// open: a writer waiting for a reader on that FIFO waits on through many
// runs, each of which ends normally.
TEST(SwappedDataNameTest, FifoSwappedInIsNeverOpened) {
  TempDir root;
  for (const char* dir : {"db", "elsewhere", "staging"}) MakeDirectory(root / dir);
  const std::string file = root / "elsewhere/file";
  const std::string fifo = root / "elsewhere/fifo";
  const std::string name = root / "db/QARBO000.DAT";
  const std::string next = root / "staging/next";
  WriteFile(file, Record(5, "Reached through a link") + Record(5, "Again"));
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(symlink(file.c_str(), name.c_str()), 0);
  const Tree before = Snapshot(root.path());

  const WaitingWriter writer(fifo);
  std::atomic<long> failedSwaps{0};
  int missed = 0;  // runs that found the FIFO under the name and went no further
  {
    const std::jthread racer([&](std::stop_token stop) {
      while (!stop.stop_requested()) {
        for (const std::string* target : {&fifo, &file}) {
          if (symlink(target->c_str(), next.c_str()) != 0 ||
              rename(next.c_str(), name.c_str()) != 0) {
            ++failedSwaps;
          }
        }
      }
    });
    RunOptions o = InDatabase(root, 20);
    for (int run = 0; run < kSwappedRuns && !writer.Opened(); ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      const RunResult r = RunChild(KorvaldBinary(), o);
      ASSERT_EQ(Unhealthy(r), "");
      EXPECT_EQ(r.status, 0) << r.err;
      if (r.err.starts_with("No QARBO000.DAT found")) ++missed;
    }
  }
  RecordProperty("runsWithoutDataFile", missed);
  EXPECT_EQ(failedSwaps.load(), 0);
  // A run that opened the FIFO would have woken the writer at once; give
  // its wake-up a moment to show.
  for (int i = 0; i < 100 && !writer.Opened(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(writer.Opened()) << "a run opened the FIFO for reading";
  // The data name and the staging directory are the racer's; nothing else
  // outside the outputs may differ.
  for (const std::string& change :
       Differences(before, Snapshot(root.path()),
                   {kReport, kDuplicates, "db/QARBO000.DAT", "staging/next"})) {
    ADD_FAILURE() << change;
  }
}

}  // namespace
}  // namespace korvald::fault
