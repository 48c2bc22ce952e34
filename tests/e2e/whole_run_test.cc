// Whole runs of the built program on databases made in a temporary folder:
// the report and duplicates file byte for byte, the exit status, the
// console transcript (standard error, as there is no terminal), and that
// nothing else in the folder changed.
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_tree.h"
#include "process.h"
#include "records.h"
#include "report_reading.h"
#include "report_text.h"
#include "test_support.h"

namespace korvald::e2e {
namespace {

using korvald::testing::Cp437;
using korvald::testing::KorvaldBinary;
using korvald::testing::MaskClock;
using korvald::testing::Readable;
using korvald::testing::Record;
using korvald::testing::RunChild;
using korvald::testing::RunResult;

constexpr std::string_view kFormatHint = "Format: KORVALD [QARBO*.dat file directory]\n";

// A harbour office's database in two files. QARBO000.DAT carries one
// damage of every kind the scan knows, a number too large for a record
// number, a record marked for deletion, one whose end is just too far
// for the mark, and records whose numbers come again in QARBO001.DAT.
// That file is clean but for a leftover record end at its top (which
// must neither mark the last record of QARBO000.DAT nor be harvested with
// it); it repeats a number of its own and ends with a marked record.
const std::string kHarbour000 = Cp437(
    "R#:1·Title·Harbour survey·\r\n"  //   0
    "Author·J. Moss·\r\n"             //  28
    "«PG»\r\n"                        //  45
    "R#:2·Title·Tide tables·\r\n"     //  51
    "Notes·see ~appendix·\r\n"        //  76, tilde at 86
    "«PG»\r\n"                        //  98
    "R#:40000·Title·Overflow·\r\n"    // 104
    "«PG»\r\n"                        // 130
    "R#:3·Title·Lighthouse log\r\n"   // 136, no field end: CR at 161
    "Keeper·A. Rahn·R#:9·\r\n"        // 163, number field at 178
    "«PG»\r\n"                        // 185
    "R#:4·«PG»\r\n"                   // 191, record end 9 bytes on: marked
    "R#:5·Title·Pier·\n"              // 202, LF alone at 218
    "Ref·Chart:«B»·\r\n"              // 219, « at 229, » at 231
    "Memo·line one\rline two·\r\n"    // 235, CR alone at 248
    "Depth·12ÿ·\r\n"                  // 260, 0xFF at 268
    "«PG»\r\n"                        // 272
    "R#:4x·Title·Buoys·\r\n"          // 278
    "«PG»\r\n"                        // 298
    "R#:7·Rudder·\r\n"                // 304, record end 18 bytes on
    "«PG»\r\n"                        // 318
    "R#:8·Title·Nets, old·\r\n"       // 324
    "«PG»\r\n");                      // 347

const std::string kHarbour001 = Cp437(
    "«PG»\r\n"
    "R#:2·Title·Tide tables, second copy·\r\n"
    "«PG»\r\n"
    "R#:8·Title·Nets·\r\n"
    "«PG»\r\n"
    "R#:8·Title·Nets, spare·\r\n"
    "«PG»\r\n"
    "R#:10·Rope·\r\n"  // record end 17 bytes on: marked
    "«PG»\r\n");

const std::string kHarbourReport =
    Heading("db") + Section("QARBO000.DAT") +
    Doc({"Tilde\t86\t2", "Irregular `R#:' field?\t104\t2", "Odd field/record end\t161\t3",
         "`R#:' in odd spot\t178\t3", "Odd LineFeed\t218\t5", "a `:ÿAE' sequence\t229\t5",
         "a `ÿAF·' sequence\t231\t5", "Odd field/record end\t248\t5", "Odd Carriage Return\t248\t5",
         "ASCII 255\t268\t5", "Irregular `R#:' field?\t278\t5"}) +
    Section("QARBO001.DAT") + Doc({"Nothing to report for this file"}) +
    Doc({"", "«LD=» Record number use «LD=»", "«TS25»«IP0,#1»", "Range\t1 ─ 10", "",
         "Unused:\t6 9 «MDUL»Count: 2«MDNM»", "", "Used more than once:\t2 8 «MDUL»Count: 2«MDNM»",
         "", "Marked for deletion:\t4 10 «MDUL»Count: 2«MDNM»", ""});

// Record 2 runs on through the irregular field that follows it, record 8
// to the end of QARBO000.DAT; in QARBO001.DAT records 2, 8 and 8 follow
// each other and arrive as one run.
const std::string kHarbourDuplicates = Cp437(
    "R#:2·Title·Tide tables·\r\n"
    "Notes·see ~appendix·\r\n"
    "«PG»\r\n"
    "R#:40000·Title·Overflow·\r\n"
    "«PG»\r\n"
    "R#:8·Title·Nets, old·\r\n"
    "«PG»\r\n"
    "R#:2·Title·Tide tables, second copy·\r\n"
    "«PG»\r\n"
    "R#:8·Title·Nets·\r\n"
    "«PG»\r\n"
    "R#:8·Title·Nets, spare·\r\n"
    "«PG»\r\n");

const std::string kHarbourConsole =
    "Scanning file db/QARBO000.DAT\n"
    "ERROR: QARBO000.DAT at 104: record number 40000 is above 32767\n"
    "Scanning file db/QARBO001.DAT\n"
    "Reporting on record number use...\n"
    "Closing db/KORVALD.REP\n"
    "Harvesting file db/QARBO000.DAT\n"
    "ERROR: QARBO000.DAT at 104: record number 40000 is above 32767 (copying repeated records)\n"
    "Harvesting file db/QARBO001.DAT\n";

// Record n of a file that spans four blocks: 41 bytes each, so record 100
// (at 4059) has its «PG» across the block boundary at 4096 and record 200
// (at 8159) its field end and CR on either side of the one at 8192.
std::string LongFileRecord(int n) {
  const std::string digits = std::to_string(n);
  return Record(n, std::string(28 - digits.size(), 'x'));
}

// Records 1 to 299, a tilde in record 250, and number 100 once more as the
// file's last record.
std::string LongFile() {
  std::string file;
  for (int n = 1; n <= 299; ++n) file += LongFileRecord(n);
  file[10220] = '~';
  return file + LongFileRecord(100);
}

// Bytes that meet the block boundaries from the other side: the CR at
// 4095 has its LF at 4096, and the "R" at 8191 has its "#:" at 8192.
std::string BoundaryFile() {
  return Record(300, std::string(4087, 'x')) + Record(301, std::string(4072, 'x')) +
         Record(302, "Title·Last");
}

// One record with a 0xFF byte at offset 13, for the 0xFF switch.
const std::string kByte255File = Record(1, "Depth·12ÿ");
const std::string kByte255Section = Section("QARBO000.DAT") + Doc({"ASCII 255\t13\t1"});
const std::string kCleanSection =
    Section("QARBO000.DAT") + Doc({"Nothing to report for this file"});

std::string ScanConsole(std::string_view shown) {
  const std::string d(shown);
  return "Scanning file " + d +
         "/QARBO000.DAT\n"
         "Reporting on record number use...\n"
         "Closing " +
         d + "/KORVALD.REP\n";
}

const std::string kNoFirstDataFile = "No QARBO000.DAT found in db\n" + std::string(kFormatHint);

// Sixty bytes; the first fifty end at "...-50".
const std::string k60 = "directory-name-of-sixty-bytes-cut-after-these-a-50-then-more";
static_assert(sizeof "directory-name-of-sixty-bytes-cut-after-these-a-50-then-more" == 61);
const std::string k60First50 = k60.substr(0, 50);

std::string BackupWarning() {
  return Doc({"«MDBO»Rename or move QARBO*.DBK files before running Maintain in Vext!«MDNM»"});
}

struct RunCase {
  std::string name;
  std::vector<Entry> tree;
  std::string cwd;  // relative to the temporary root; empty for the root itself
  std::vector<std::string> args;
  // Standard error; "{start}" stands for the start directory as shown.
  std::string console;
  std::string dataDir;  // where KORVALD.REP and KORVALD.DBL land, relative to the root
  // Expected KORVALD.REP and KORVALD.DBL ("{start}" as above); nullopt:
  // whatever is at that name must be left exactly as it was.
  std::optional<std::string> report = std::nullopt;
  std::optional<std::string> duplicates = std::nullopt;
  int status = 0;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

std::vector<RunCase> Cases() {
  return {
      {"HarbourDatabase",
       {File("db/QARBO000.DAT", kHarbour000), File("db/QARBO001.DAT", kHarbour001),
        File("db/KORVALD.REP", "an old report"), File("db/KORVALD.DBL", std::string(3000, 'o'))},
       "",
       {"db"},
       kHarbourConsole,
       "db",
       kHarbourReport,
       kHarbourDuplicates},

      {"FilesAcrossBlockBoundaries",
       {File("db/QARBO000.DAT", LongFile()), File("db/QARBO001.DAT", BoundaryFile())},
       "",
       {"db"},
       "Scanning file db/QARBO000.DAT\n"
       "Scanning file db/QARBO001.DAT\n"
       "Reporting on record number use...\n"
       "Closing db/KORVALD.REP\n"
       "Harvesting file db/QARBO000.DAT\n"
       "Harvesting file db/QARBO001.DAT\n",
       "db",
       Heading("db") + Section("QARBO000.DAT") + Doc({"Tilde\t10220\t250"}) +
           Section("QARBO001.DAT") + Doc({"Nothing to report for this file"}) +
           Doc({"", "«LD=» Record number use «LD=»", "«TS25»«IP0,#1»", "Range\t1 ─ 302", "",
                "Unused:\t«MDUL»Count: 0«MDNM»", "",
                "Used more than once:\t100 «MDUL»Count: 1«MDNM»", "",
                "Marked for deletion:\t«MDUL»Count: 0«MDNM»", ""}),
       LongFileRecord(100) + LongFileRecord(100)},

      // The directory cannot be entered: one line, nothing written.
      {"MissingDirectoryShownCutTo50Bytes",
       {File("elsewhere.txt", "x")},
       "",
       {k60},
       "Cannot find directory " + k60First50 + "\n",
       "",
       std::nullopt,
       std::nullopt},
      {"RegularFileAsDirectory",
       {File("notes.txt", "x")},
       "",
       {"notes.txt"},
       "Cannot find directory notes.txt\n",
       "",
       std::nullopt,
       std::nullopt},
      {"OptionAloneIsADirectoryName",
       {File("db/QARBO000.DAT", kByte255File)},
       "db",
       {"-255"},
       "Cannot find directory -255\n",
       "db",
       std::nullopt,
       std::nullopt},
      {"DirectoryNamedLikeTheOption",
       {File("-255/QARBO000.DAT", kByte255File)},
       "",
       {"-255"},
       ScanConsole("-255"),
       "-255",
       Heading("-255") + kByte255Section + SummaryOfRecordOne()},

      // The 0xFF switch works only as the exact second argument.
      {"SecondArgumentSwitchesByte255Off",
       {File("db/QARBO000.DAT", kByte255File)},
       "",
       {"db", "-255"},
       ScanConsole("db"),
       "db",
       Heading("db", false) + kCleanSection + SummaryOfRecordOne()},
      {"SecondArgumentShorterThanOption",
       {File("db/QARBO000.DAT", kByte255File)},
       "",
       {"db", "-25"},
       ScanConsole("db"),
       "db",
       Heading("db") + kByte255Section + SummaryOfRecordOne()},
      {"SecondArgumentLongerThanOption",
       {File("db/QARBO000.DAT", kByte255File)},
       "",
       {"db", "-256"},
       ScanConsole("db"),
       "db",
       Heading("db") + kByte255Section + SummaryOfRecordOne()},
      {"WordsAfterTheSecondIgnored",
       {File("db/QARBO000.DAT", kByte255File)},
       "",
       {"db", "-255", "more", "words"},
       ScanConsole("db"),
       "db",
       Heading("db", false) + kCleanSection + SummaryOfRecordOne()},
      {"OptionAsThirdWordIgnored",
       {File("db/QARBO000.DAT", kByte255File)},
       "",
       {"db", "-25", "-255"},
       ScanConsole("db"),
       "db",
       Heading("db") + kByte255Section + SummaryOfRecordOne()},

      // Which directory is examined, and how it is shown.
      {"NoArgumentsExamineTheCurrentDirectory",
       {File("db/QARBO000.DAT", kByte255File)},
       "db",
       {},
       ScanConsole("{start}"),
       "db",
       Heading("{start}") + kByte255Section + SummaryOfRecordOne()},
      {"EmptyFirstArgumentWithOption",
       {File("db/QARBO000.DAT", kByte255File)},
       "db",
       {"", "-255"},
       ScanConsole("{start}"),
       "db",
       Heading("{start}", false) + kCleanSection + SummaryOfRecordOne()},
      {"TrailingSlashNotShown",
       {File("data/QARBO000.DAT", Record(1, "Title·Anchor chain"))},
       "",
       {"data/"},
       ScanConsole("data"),
       "data",
       Heading("data") + kCleanSection + SummaryOfRecordOne()},
      {"DirectoryNameWithSpaces",
       {File("my data/QARBO000.DAT", Record(1, "Title·Anchor chain"))},
       "",
       {"my data"},
       ScanConsole("my data"),
       "my data",
       Heading("my data") + kCleanSection + SummaryOfRecordOne()},
      // Entered in full, shown cut.
      {"LongDirectoryArgument",
       {File(k60 + "/QARBO000.DAT", Record(1, "Title·Anchor chain"))},
       "",
       {k60},
       ScanConsole(k60First50),
       k60,
       Heading(k60First50) + kCleanSection + SummaryOfRecordOne()},
      // The start directory, longer than 50 bytes, is examined as it is,
      // and the return to it at the end succeeds.
      {"LongStartDirectory",
       {File(k60 + "/QARBO000.DAT", Record(1, "Title·Anchor chain"))},
       k60,
       {},
       ScanConsole("{start}"),
       k60,
       Heading("{start}") + kCleanSection + SummaryOfRecordOne()},

      // Without QARBO000.DAT nothing is scanned.
      {"EmptyDirectory",
       {Directory("db")},
       "",
       {"db"},
       kNoFirstDataFile,
       "db",
       std::nullopt,
       std::nullopt},
      {"OnlyUnnumberedDataFile",
       {File("db/QARBO.DAT", Record(1, "Title·Anchor chain")),
        File("db/KORVALD.REP", "an old report")},
       "",
       {"db"},
       kNoFirstDataFile,
       "db",
       std::nullopt,
       std::nullopt},
      {"SeriesStartsAtOne",
       {File("db/QARBO001.DAT", Record(1, "Title·Anchor chain"))},
       "",
       {"db"},
       kNoFirstDataFile,
       "db",
       std::nullopt,
       std::nullopt},
      // The report holds the backup lines and is complete; 003 lies beyond
      // the gap and is not seen.
      {"BackupsOnly",
       {File("db/QARBO000.DBK", "b0"), File("db/QARBO001.DBK", "b1"), File("db/QARBO003.DBK", "b3"),
        File("db/QARBO.DAT", Record(1, "Title·Anchor chain"))},
       "",
       {"db"},
       kNoFirstDataFile,
       "db",
       Heading("db") + Doc({"QARBO000.DBK exists", "QARBO001.DBK exists"}) + BackupWarning()},

      // The numbered series ends at the first gap, for the backup check, the
      // scan and the harvest alike; QARBO.DAT comes last. QARBO003.DAT would
      // show a tilde and add a record 2 to the duplicates.
      {"SeriesEndsAtFirstGap",
       {File("db/QARBO000.DBK", "b0"), File("db/QARBO002.DBK", "b2"),
        File("db/QARBO000.DAT", Record(1, "Title·Anchor chain")),
        File("db/QARBO001.DAT", Record(2, "Title·Bollard")),
        File("db/QARBO003.DAT", Record(2, "Title·Crane~")),
        File("db/QARBO.DAT", Record(4, "Title·Dredger") + Record(2, "Title·Bollard, copy"))},
       "",
       {"db"},
       "Scanning file db/QARBO000.DAT\n"
       "Scanning file db/QARBO001.DAT\n"
       "Scanning file db/QARBO.DAT\n"
       "Reporting on record number use...\n"
       "Closing db/KORVALD.REP\n"
       "Harvesting file db/QARBO000.DAT\n"
       "Harvesting file db/QARBO001.DAT\n"
       "Harvesting file db/QARBO.DAT\n",
       "db",
       Heading("db") + Doc({"QARBO000.DBK exists"}) + BackupWarning() + kCleanSection +
           Section("QARBO001.DAT") + Doc({"Nothing to report for this file"}) +
           Section("QARBO.DAT") + Doc({"Nothing to report for this file"}) +
           Doc({"", "«LD=» Record number use «LD=»", "«TS25»«IP0,#1»", "Range\t1 ─ 4", "",
                "Unused:\t3 «MDUL»Count: 1«MDNM»", "",
                "Used more than once:\t2 «MDUL»Count: 1«MDNM»", "",
                "Marked for deletion:\t«MDUL»Count: 0«MDNM»", ""}),
       Record(2, "Title·Bollard") + Record(2, "Title·Bollard, copy")},

      // An empty data file still gets its section and the summary.
      {"EmptyDataFile",
       {File("db/QARBO000.DAT", "")},
       "",
       {"db"},
       ScanConsole("db"),
       "db",
       Heading("db") + kCleanSection +
           Doc({"", "«LD=» Record number use «LD=»", "«TS25»«IP0,#1»", "Range\t32767 ─ 0", "",
                "Unused:\t«MDUL»Count: 0«MDNM»", "", "Used more than once:\t«MDUL»Count: 0«MDNM»",
                "", "Marked for deletion:\t«MDUL»Count: 0«MDNM»", ""})},

      // No number repeats: an old duplicates file stays as it was.
      {"OldDuplicatesFileKept",
       {File("db/QARBO000.DAT", Record(1, "Title·Anchor chain")),
        File("db/KORVALD.DBL", "duplicates of an earlier run")},
       "",
       {"db"},
       ScanConsole("db"),
       "db",
       Heading("db") + kCleanSection + SummaryOfRecordOne(),
       std::nullopt},

      // The record end at the top of QARBO001.DAT comes before any number
      // field of that file, so it marks nothing, not even record 1.
      {"DeletionMarkStaysInItsFile",
       {File("db/QARBO000.DAT", Record(1, "Title·Anchor chain")),
        File("db/QARBO001.DAT", Cp437("«PG»\r\n") + Record(2, "Title·Bollard"))},
       "",
       {"db"},
       "Scanning file db/QARBO000.DAT\n"
       "Scanning file db/QARBO001.DAT\n"
       "Reporting on record number use...\n"
       "Closing db/KORVALD.REP\n",
       "db",
       Heading("db") + kCleanSection + Section("QARBO001.DAT") +
           Doc({"Nothing to report for this file"}) +
           Doc({"", "«LD=» Record number use «LD=»", "«TS25»«IP0,#1»", "Range\t1 ─ 2", "",
                "Unused:\t«MDUL»Count: 0«MDNM»", "", "Used more than once:\t«MDUL»Count: 0«MDNM»",
                "", "Marked for deletion:\t«MDUL»Count: 0«MDNM»", ""})},

      // Data files are found through links; a FIFO or a directory under a
      // data-file or backup name is absent, and probing it does not wait.
      {"UnusualEntriesUnderDataFileNames",
       {Directory("db/QARBO000.DBK"), File("db/QARBO001.DBK", "b1"),
        File("store/first.dat", Record(1, "Title·Anchor chain")),
        Symlink("db/QARBO000.DAT", "../store/first.dat"), Fifo("db/QARBO001.DAT"),
        File("db/QARBO002.DAT", Record(2, "Title·Bollard")), Directory("db/QARBO.DAT")},
       "",
       {"db"},
       ScanConsole("db"),
       "db",
       Heading("db") + kCleanSection + SummaryOfRecordOne()},

      // The outputs are never written through a link or into a FIFO.
      {"ReportNameIsALink",
       {File("db/QARBO000.DAT", Record(1, "Title·Anchor chain")), File("outside.txt", "keep me"),
        Symlink("db/KORVALD.REP", "../outside.txt")},
       "",
       {"db"},
       "Runtime error 005 at 0004:0001.\n",
       "db",
       std::nullopt,
       std::nullopt,
       5},
      {"ReportNameIsADanglingLink",
       {File("db/QARBO000.DAT", Record(1, "Title·Anchor chain")),
        Symlink("db/KORVALD.REP", "../created.txt")},
       "",
       {"db"},
       "Runtime error 005 at 0004:0001.\n",
       "db",
       std::nullopt,
       std::nullopt,
       5},
      {"ReportNameIsAFifo",
       {File("db/QARBO000.DAT", Record(1, "Title·Anchor chain")), Fifo("db/KORVALD.REP")},
       "",
       {"db"},
       "Runtime error 005 at 0004:0001.\n",
       "db",
       std::nullopt,
       std::nullopt,
       5},
      {"DuplicatesNameIsALink",
       {File("db/QARBO000.DAT",
             Record(1, "Title·Anchor chain") + Record(1, "Title·Anchor chain, copy")),
        File("outside.txt", "keep me"), Symlink("db/KORVALD.DBL", "../outside.txt")},
       "",
       {"db"},
       ScanConsole("db") + "Runtime error 005 at 0005:0001.\n",
       "db",
       Heading("db") + kCleanSection +
           Doc({"", "«LD=» Record number use «LD=»", "«TS25»«IP0,#1»", "Range\t1 ─ 1", "",
                "Unused:\t«MDUL»Count: 0«MDNM»", "", "Used more than once:\t1 «MDUL»Count: 1«MDNM»",
                "", "Marked for deletion:\t«MDUL»Count: 0«MDNM»", ""}),
       std::nullopt,
       5},
  };
}

// Whole seconds of the clock the program reads (time() may lag behind it).
std::time_t Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

std::string Under(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

// The start directory as the program shows it: its first 50 bytes, less
// one trailing "/".
std::string Shown(std::string path) {
  if (path.size() > 50) path.resize(50);
  if (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

std::string Fill(std::string text, const std::string& start) {
  const std::string mark = "{start}";
  for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
    text.replace(at, mark.size(), start);
  return text;
}

void ExpectSameBytes(const std::string& got, const std::string& want, const std::string& what) {
  EXPECT_EQ(Readable(got), Readable(want)) << what;
  EXPECT_TRUE(got == want) << what << " differs in bytes the readable form hides";
}

// Every entry that was there before is unchanged unless it is one of
// `written`; nothing new appeared except `written`.
void ExpectOnlyWritten(const Snapshot& before, const Snapshot& after,
                       const std::set<std::string>& written) {
  for (const auto& [path, node] : before) {
    if (written.count(path) != 0) continue;
    const auto now = after.find(path);
    if (now == after.end()) {
      ADD_FAILURE() << path << " was removed";
    } else {
      EXPECT_TRUE(node.SameAs(now->second))
          << path << " changed from " << Describe(node) << " to " << Describe(now->second);
    }
  }
  for (const auto& [path, node] : after) {
    if (before.count(path) == 0 && written.count(path) == 0) {
      ADD_FAILURE() << path << " was created: " << Describe(node);
    }
  }
}

class WholeRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(WholeRun, WritesExactlyTheExpectedFiles) {
  const RunCase& c = GetParam();
  testing::TempDir temp;
  const std::string root = std::filesystem::canonical(temp.path()).string();
  BuildTree(root, c.tree);
  const Snapshot before = TakeSnapshot(root);
  const std::string cwd = c.cwd.empty() ? root : root + "/" + c.cwd;
  const std::string start = Shown(cwd);

  const std::time_t from = Now();
  const RunResult o = RunChild(KorvaldBinary(), {cwd, c.args});
  const std::time_t to = Now();

  ASSERT_TRUE(o.exited) << "ended by signal " << o.signal;
  EXPECT_EQ(o.status, c.status);
  EXPECT_EQ(o.out, "") << "the console is not standard output";
  ExpectSameBytes(o.err, Fill(c.console, start), "console transcript");

  const Snapshot after = TakeSnapshot(root);
  std::set<std::string> written;
  const std::string reportPath = Under(c.dataDir, "KORVALD.REP");
  const std::string duplicatesPath = Under(c.dataDir, "KORVALD.DBL");
  if (c.report) {
    written.insert(reportPath);
    const auto it = after.find(reportPath);
    ASSERT_NE(it, after.end()) << reportPath << " was not written";
    ASSERT_EQ(it->second.kind, Kind::kFile);
    std::string report = it->second.content;
    EXPECT_TRUE(MaskClock(report, from, to));
    ExpectSameBytes(report, Fill(*c.report, start), "KORVALD.REP");
  }
  if (c.duplicates) {
    written.insert(duplicatesPath);
    const auto it = after.find(duplicatesPath);
    ASSERT_NE(it, after.end()) << duplicatesPath << " was not written";
    ASSERT_EQ(it->second.kind, Kind::kFile);
    ExpectSameBytes(it->second.content, *c.duplicates, "KORVALD.DBL");
  }
  ExpectOnlyWritten(before, after, written);
}

INSTANTIATE_TEST_SUITE_P(Databases, WholeRun, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<RunCase>& run) {
                           return run.param.name;
                         });

// "/" enters the root and is shown as an empty text, "//" keeps one "/".
// Only runs where the root holds no database, so that nothing is written.
TEST(RootDirectory, ShownWithoutItsTrailingSlash) {
  if (testing::FileExists("/QARBO000.DAT") || testing::FileExists("/QARBO000.DBK")) {
    GTEST_SKIP() << "the root directory holds a database";
  }
  const bool reportBefore = testing::FileExists("/KORVALD.REP");
  struct Case {
    std::string argument;
    std::string shown;
  };
  for (const Case& c : {Case{"/", ""}, Case{"//", "/"}}) {
    testing::TempDir temp;
    const RunResult o = RunChild(KorvaldBinary(), {temp.path(), {c.argument}});
    ASSERT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "No QARBO000.DAT found in " + c.shown + "\n" + std::string(kFormatHint))
        << "argument " << c.argument;
    EXPECT_EQ(testing::FileExists("/KORVALD.REP"), reportBefore);
  }
}

}  // namespace
}  // namespace korvald::e2e
