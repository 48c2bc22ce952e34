// Every file operation of a realistic run, failed one at a time.
//
// A first run of the fault-injecting build traces its operations. Then,
// for each operation N, another run fails operation N and must behave as
// that operation's failure is meant to: a probe that fails finds the file
// absent, a failed change into the data directory is "Cannot find
// directory", and every other failure stops the run at once with the
// "Runtime error" line of its code and site. Whatever the outputs hold
// then must be the start of what a complete run writes, the console must
// have said what a complete run says up to that point, and nothing but
// the two outputs may change.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "fault/fault_support.h"
#include "process.h"
#include "records.h"
#include "report_reading.h"
#include "test_support.h"

namespace korvald::fault {
namespace {

using korvald::testing::FileExists;
using korvald::testing::KorvaldBinary;
using korvald::testing::Lines;
using korvald::testing::ReadFile;
using korvald::testing::Record;
using korvald::testing::RunChild;
using korvald::testing::RunOptions;
using korvald::testing::RunResult;
using korvald::testing::SectionNames;
using korvald::testing::TempDir;
using korvald::testing::WithoutClock;
using korvald::testing::WriteFile;

constexpr char kReport[] = "db/KORVALD.REP";
constexpr char kDuplicates[] = "db/KORVALD.DBL";

struct ModelFile {
  std::string name;
  std::vector<std::pair<int, std::string>> records;  // number and bytes
  std::string Bytes() const {
    std::string bytes;
    for (const auto& [number, record] : records) bytes += record;
    return bytes;
  }
};

struct Database {
  const char* label;
  std::vector<std::string> backups;  // QARBO000.DBK, QARBO001.DBK, ...
  std::vector<ModelFile> numbered;   // QARBO000.DAT, QARBO001.DAT, ...
  std::optional<ModelFile> unnumbered;
  bool fromInside = false;  // run inside the database without an argument
};

std::string NumberedName(std::size_t i, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "QARBO%03zu.%s", i, extension);
  return name;
}

// Records with several tildes each, so the report outgrows its buffer, and
// numbers 5 and 12 repeated, the copies of 5 long enough that the
// duplicates file takes several writes.
ModelFile Numbered(std::size_t i, int first, int last,
                   std::vector<std::pair<int, std::size_t>> extra) {
  ModelFile file{NumberedName(i, "DAT"), {}};
  for (int n = first; n <= last; ++n) {
    file.records.emplace_back(n, Record(n, "Record " + std::to_string(n) + " ~ ~ ~ ~ with a body"));
  }
  for (const auto& [n, length] : extra) {
    file.records.emplace_back(
        n, Record(n, "Copy of " + std::to_string(n) + " " + std::string(length, 'c')));
  }
  return file;
}

Database Full(const char* label, bool fromInside) {
  Database db{label, {"backup zero"}, {}, std::nullopt, fromInside};
  db.numbered.push_back(Numbered(0, 1, 100, {}));
  db.numbered.push_back(Numbered(1, 101, 130, {{5, 3000}, {12, 40}}));
  ModelFile last = Numbered(9, 131, 140, {{5, 300}, {12, 10}});
  last.name = "QARBO.DAT";
  db.unnumbered = last;
  return db;
}

Database BackupsOnly() {
  return Database{"BackupsOnly", {"backup zero", "backup one"}, {}, std::nullopt};
}

void Write(const Database& db, const std::string& dir) {
  for (std::size_t i = 0; i < db.backups.size(); ++i)
    WriteFile(dir + "/" + NumberedName(i, "DBK"), db.backups[i]);
  for (const ModelFile& f : db.numbered) WriteFile(dir + "/" + f.name, f.Bytes());
  if (db.unnumbered) WriteFile(dir + "/" + db.unnumbered->name, db.unnumbered->Bytes());
}

enum class Pass { kBackups, kScan, kHarvest };

// One probe of a data or backup file, in the order the run makes them.
struct Probe {
  std::string name;
  bool present;
  Pass pass;
  int index;  // place in the numbered series; -1 for QARBO.DAT
};

std::map<int, int> Counts(const std::vector<const ModelFile*>& files) {
  std::map<int, int> counts;
  for (const ModelFile* f : files) {
    for (const auto& [number, record] : f->records) ++counts[number];
  }
  return counts;
}

bool AnyRepeated(const std::map<int, int>& counts) {
  for (const auto& [number, count] : counts) {
    if (count > 1) return true;
  }
  return false;
}

std::vector<const ModelFile*> DataFiles(const Database& db) {
  std::vector<const ModelFile*> all;
  for (const ModelFile& f : db.numbered) all.push_back(&f);
  if (db.unnumbered) all.push_back(&*db.unnumbered);
  return all;
}

std::vector<Probe> Probes(const Database& db) {
  std::vector<Probe> probes;
  const int backups = static_cast<int>(db.backups.size());
  for (int i = 0; i <= backups; ++i) {
    probes.push_back(
        {NumberedName(static_cast<std::size_t>(i), "DBK"), i < backups, Pass::kBackups, i});
  }
  const int numbered = static_cast<int>(db.numbered.size());
  const bool harvest = numbered > 0 && AnyRepeated(Counts(DataFiles(db)));
  for (Pass pass : {Pass::kScan, Pass::kHarvest}) {
    if (pass == Pass::kHarvest && !harvest) break;
    for (int i = 0; i <= numbered; ++i) {
      probes.push_back({NumberedName(static_cast<std::size_t>(i), "DAT"), i < numbered, pass, i});
    }
    if (numbered == 0) break;
    probes.push_back({"QARBO.DAT", db.unnumbered.has_value(), pass, -1});
  }
  return probes;
}

// What a run makes of the database when the probe `failed` (if any) finds
// its file absent.
struct Outcome {
  std::optional<std::vector<std::string>> sections;  // nullopt: no report
  std::size_t backupLines = 0;
  std::optional<std::string> duplicates;  // nullopt: no duplicates file
};

Outcome Expect(const Database& db, const Probe* failed) {
  auto seen = [&](Pass pass, std::size_t count) {
    if (failed == nullptr || failed->pass != pass || failed->index < 0) return count;
    return std::min(count, static_cast<std::size_t>(failed->index));
  };
  auto unnumberedSeen = [&](Pass pass) {
    return db.unnumbered.has_value() &&
           !(failed != nullptr && failed->pass == pass && failed->index < 0);
  };
  auto files = [&](Pass pass) {
    std::vector<const ModelFile*> list;
    for (std::size_t i = 0; i < seen(pass, db.numbered.size()); ++i)
      list.push_back(&db.numbered[i]);
    if (unnumberedSeen(pass)) list.push_back(&*db.unnumbered);
    return list;
  };
  Outcome o;
  o.backupLines = seen(Pass::kBackups, db.backups.size());
  // Without QARBO000.DAT the run stops early, closing a report that only
  // the backup check opened.
  if (seen(Pass::kScan, db.numbered.size()) == 0) {
    if (o.backupLines > 0) o.sections.emplace();
    return o;
  }
  const std::vector<const ModelFile*> scanned = files(Pass::kScan);
  o.sections.emplace();
  for (const ModelFile* f : scanned) o.sections->push_back(f->name);
  const std::map<int, int> counts = Counts(scanned);
  if (!AnyRepeated(counts)) return o;
  o.duplicates.emplace();
  for (const ModelFile* f : files(Pass::kHarvest)) {
    for (const auto& [number, record] : f->records) {
      const auto count = counts.find(number);
      if (count != counts.end() && count->second > 1) *o.duplicates += record;
    }
  }
  return o;
}

// What failing one operation must do.
struct Expected {
  // kDataPath: the look-up of the data directory's full path, for the
  // verdict; without it the run is the same.
  enum Kind { kStop, kProbe, kEnterDirectory, kStartDirectory, kDataPath } kind;
  int code = 0;
  std::string site;
  const Probe* probe = nullptr;
};

std::optional<std::string> Normalized(const std::optional<std::string>& report) {
  if (!report) return std::nullopt;
  return WithoutClock(*report);
}

std::string FailureLine(int code, const std::string& site) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %s.", code, site.c_str());
  return line;
}

// Reads the trace of a complete run: which operation each N is, and so
// what its failure must lead to.
std::vector<Expected> Classify(const std::vector<std::string>& kinds, const Database& db,
                               const std::vector<Probe>& probes) {
  const bool earlyStop = db.numbered.empty();
  std::vector<Expected> expected;
  std::size_t nextProbe = 0;
  int creates = 0;
  int directoryChanges = 0;
  int directoryLookUps = 0;
  const Probe* openFile = nullptr;
  for (const std::string& kind : kinds) {
    Expected e{Expected::kStop, 0, "", nullptr};
    if (kind == "getcwd") {
      e.kind = ++directoryLookUps == 1 ? Expected::kStartDirectory : Expected::kDataPath;
    } else if (kind == "chdir") {
      ++directoryChanges;
      if (!db.fromInside && directoryChanges == 1) {
        e.kind = Expected::kEnterDirectory;
      } else {
        e.code = 3;
        e.site = earlyStop ? "0001:0003" : "0001:0002";
      }
    } else if (kind == "open") {
      EXPECT_LT(nextProbe, probes.size()) << "more probes than the run should make";
      if (nextProbe >= probes.size()) return {};
      e.kind = Expected::kProbe;
      e.probe = &probes[nextProbe++];
      if (e.probe->present) openFile = e.probe;
    } else if (kind == "create") {
      ++creates;
      e.code = 5;
      e.site = creates == 1 ? "0004:0001" : "0005:0001";
    } else if (kind == "read") {
      e.code = 100;
      e.site = "0002:0001";
    } else if (kind == "write") {
      e.code = 101;
      e.site = creates == 1 ? "0004:0002" : "0005:0002";
    } else if (kind == "close") {
      e.code = 101;
      if (openFile != nullptr) {
        e.site = openFile->pass == Pass::kBackups ? "0001:0001"
                 : openFile->pass == Pass::kScan  ? "0003:0001"
                                                  : "0005:0004";
        openFile = nullptr;
      } else {
        e.site = creates == 1 ? "0004:0003" : "0005:0003";
      }
    } else {
      ADD_FAILURE() << "unknown operation " << kind;
    }
    expected.push_back(e);
  }
  EXPECT_EQ(nextProbe, probes.size()) << "fewer probes than the run should make";
  return expected;
}

enum class Mode { kError, kShortWrite };

struct SweepCase {
  Database db;
  Mode mode;
};

void PrintTo(const SweepCase& c, std::ostream* os) {
  *os << c.db.label << (c.mode == Mode::kError ? " with errors" : " with short writes");
}

class FaultSweepTest : public ::testing::TestWithParam<SweepCase> {
 protected:
  FaultSweepTest() {
    mkdir((root_ / "start").c_str(), 0755);
    mkdir((root_ / "db").c_str(), 0755);
    Write(GetParam().db, root_ / "db");
  }

  RunOptions Options() const {
    RunOptions o;
    if (GetParam().db.fromInside) {
      o.cwd = root_ / "db";
    } else {
      o.cwd = root_ / "start";
      o.args = {root_ / "db"};
    }
    o.timeoutSeconds = 30;
    return o;
  }

  std::optional<std::string> Output(const char* name) const {
    if (!FileExists(root_ / name)) return std::nullopt;
    return ReadFile(root_ / name);
  }

  void RemoveOutputs() const {
    unlink((root_ / kReport).c_str());
    unlink((root_ / kDuplicates).c_str());
  }

  TempDir root_;
  TempDir traces_;
};

TEST_P(FaultSweepTest, EveryOperationFailsAsItShould) {
  const Database& db = GetParam().db;
  const std::string dir = root_ / "db";

  // The complete run, traced, and the normal program's run to compare.
  RunOptions traced = Options();
  traced.env = {{"KORVALD_FAULT_TRACE", traces_ / "trace"}};
  const RunResult clean = RunWatched(FaultyBinary(), traced, root_.path(), {kReport, kDuplicates});
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::optional<std::string> cleanReport = Output(kReport);
  const std::optional<std::string> cleanDuplicates = Output(kDuplicates);
  RemoveOutputs();
  const RunResult normal =
      RunWatched(KorvaldBinary(), Options(), root_.path(), {kReport, kDuplicates});
  EXPECT_EQ(normal.err, clean.err);
  EXPECT_EQ(Normalized(Output(kReport)), Normalized(cleanReport));
  EXPECT_EQ(Output(kDuplicates), cleanDuplicates);

  std::vector<std::string> kinds;
  for (const std::string& line : Lines(ReadFile(traces_ / "trace"))) {
    ASSERT_EQ(line.substr(0, line.find(' ')), std::to_string(kinds.size() + 1))
        << "trace out of order";
    kinds.push_back(line.substr(line.find(' ') + 1));
  }
  const std::vector<Probe> probes = Probes(db);
  const std::vector<Expected> expected = Classify(kinds, db, probes);
  ASSERT_EQ(expected.size(), kinds.size());
  const Outcome complete = Expect(db, nullptr);
  ASSERT_EQ(cleanReport.has_value(), complete.sections.has_value());
  if (cleanReport) {
    EXPECT_EQ(SectionNames(*cleanReport), *complete.sections);
  }
  EXPECT_EQ(cleanDuplicates, complete.duplicates);
  const std::vector<std::string> cleanConsole = Lines(clean.err);

  const bool shortWrites = GetParam().mode == Mode::kShortWrite;
  int runs = 0;
  for (std::size_t n = 1; n <= kinds.size(); ++n) {
    const Expected& e = expected[n - 1];
    if (shortWrites && kinds[n - 1] != "write") continue;
    SCOPED_TRACE("failing operation " + std::to_string(n) + " (" + kinds[n - 1] + ")");
    RemoveOutputs();
    RunOptions o = Options();
    o.env = {{"KORVALD_FAULT_AT", std::to_string(n)}};
    if (shortWrites) o.env.emplace_back("KORVALD_FAULT_MODE", "short");
    const RunResult r = RunWatched(FaultyBinary(), o, root_.path(), {kReport, kDuplicates});
    ++runs;
    const std::optional<std::string> report = Output(kReport);
    const std::optional<std::string> duplicates = Output(kDuplicates);
    std::vector<std::string> console = Lines(r.err);

    switch (e.kind) {
      case Expected::kStop:
      case Expected::kStartDirectory: {
        // An unknown start directory cannot be returned to: the run goes
        // on and stops at the return, as for a removed start directory.
        const int code = e.kind == Expected::kStop ? e.code : 2;
        const std::string site = e.kind == Expected::kStop ? e.site
                                 : db.numbered.empty()     ? "0001:0003"
                                                           : "0001:0002";
        EXPECT_EQ(r.status, code);
        ASSERT_FALSE(console.empty());
        EXPECT_EQ(console.back(), FailureLine(code, site));
        console.pop_back();
        if (e.kind == Expected::kStartDirectory && db.fromInside) {
          // The directory is not known, so none is shown.
          ASSERT_TRUE(report.has_value());
          EXPECT_NE(report->find("\r\nLocation:\t\r\n"), std::string::npos);
          break;
        }
        EXPECT_TRUE(
            WithoutClock(cleanReport.value_or("")).starts_with(WithoutClock(report.value_or(""))));
        // Every line written before a failure elsewhere is in the report,
        // which ends at a whole line; a read that fails finds the report
        // begun.
        if (report && !e.site.starts_with("0004:")) {
          EXPECT_TRUE(report->empty() || report->ends_with("\r\n")) << "the report ends mid-line";
          if (e.site == "0002:0001") {
            EXPECT_FALSE(report->empty()) << "the report's lines were lost";
          }
        }
        EXPECT_TRUE(cleanDuplicates.value_or("").starts_with(duplicates.value_or("")));
        EXPECT_TRUE(console.size() <= cleanConsole.size() &&
                    std::equal(console.begin(), console.end(), cleanConsole.begin()))
            << r.err;
        if (e.kind == Expected::kStartDirectory) {
          EXPECT_EQ(Normalized(report), Normalized(cleanReport));
          EXPECT_EQ(duplicates, cleanDuplicates);
        }
        break;
      }
      case Expected::kDataPath:
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, clean.err);
        EXPECT_EQ(Normalized(report), Normalized(cleanReport));
        EXPECT_EQ(duplicates, cleanDuplicates);
        break;
      case Expected::kEnterDirectory:
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "Cannot find directory " + dir + "\n");
        EXPECT_FALSE(report.has_value());
        EXPECT_FALSE(duplicates.has_value());
        break;
      case Expected::kProbe: {
        const Outcome outcome = Expect(db, e.probe);
        SCOPED_TRACE("probe of " + e.probe->name);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err.find("Runtime error"), std::string::npos) << r.err;
        ASSERT_EQ(report.has_value(), outcome.sections.has_value());
        if (report) {
          EXPECT_EQ(SectionNames(*report), *outcome.sections);
          std::size_t backupLines = 0;
          for (std::size_t at = report->find(" exists\r\n"); at != std::string::npos;
               at = report->find(" exists\r\n", at + 1)) {
            ++backupLines;
          }
          EXPECT_EQ(backupLines, outcome.backupLines);
          if (!outcome.sections->empty()) {
            EXPECT_TRUE(report->ends_with("\xAF\r\n\r\n")) << "the summary closes the report";
          }
        }
        EXPECT_EQ(duplicates, outcome.duplicates);
        if (outcome.sections && outcome.sections->empty()) {
          EXPECT_NE(r.err.find("No QARBO000.DAT found in "), std::string::npos);
        }
        break;
      }
    }
  }
  EXPECT_GT(runs, 0);
  // The figures for a closing note: how much of the run the sweep covered.
  RecordProperty("operations", static_cast<int>(kinds.size()));
  RecordProperty("failing_runs", runs);
  std::printf("sweep: %zu operations traced, %d runs with one failed\n", kinds.size(), runs);
}

std::string SweepName(const ::testing::TestParamInfo<SweepCase>& info) {
  return std::string(info.param.db.label) +
         (info.param.mode == Mode::kError ? "Errors" : "ShortWrites");
}

INSTANTIATE_TEST_SUITE_P(Databases, FaultSweepTest,
                         ::testing::Values(SweepCase{Full("Full", false), Mode::kError},
                                           SweepCase{Full("Full", false), Mode::kShortWrite},
                                           SweepCase{Full("FullFromInside", true), Mode::kError},
                                           SweepCase{BackupsOnly(), Mode::kError},
                                           SweepCase{BackupsOnly(), Mode::kShortWrite}),
                         SweepName);

// The code an output's create or the return to the start directory stops
// with depends on the host's error.
TEST(FaultCodeTest, HostErrorsMapToTheirCodes) {
  TempDir root, traces;
  mkdir((root / "start").c_str(), 0755);
  mkdir((root / "db").c_str(), 0755);
  Write(Full("Full", false), root / "db");
  RunOptions o;
  o.cwd = root / "start";
  o.args = {root / "db"};
  o.env = {{"KORVALD_FAULT_TRACE", traces / "trace"}};
  ASSERT_EQ(RunChild(FaultyBinary(), o).status, 0);
  std::vector<std::size_t> creates;
  std::size_t lastChange = 0;
  const std::vector<std::string> trace = Lines(ReadFile(traces / "trace"));
  for (std::size_t n = 1; n <= trace.size(); ++n) {
    const std::string kind = trace[n - 1].substr(trace[n - 1].find(' ') + 1);
    if (kind == "create") creates.push_back(n);
    if (kind == "chdir") lastChange = n;
  }
  ASSERT_EQ(creates.size(), 2u);

  struct Mapping {
    int error;
    int code;
  };
  const Mapping createCodes[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4},  {EACCES, 5},   {EPERM, 5},   {ELOOP, 5},
      {EISDIR, 5}, {ENXIO, 5},   {EIO, 5},    {EROFS, 150}, {ENOSPC, 101}, {EDQUOT, 101}};
  const Mapping returnCodes[] = {{ENOENT, 2}, {EACCES, 3}, {EIO, 3}, {ENOTDIR, 3}};
  struct Target {
    std::size_t n;
    const char* site;
    const Mapping* begin;
    const Mapping* end;
  };
  const Target targets[] = {
      {creates[0], "0004:0001", std::begin(createCodes), std::end(createCodes)},
      {creates[1], "0005:0001", std::begin(createCodes), std::end(createCodes)},
      {lastChange, "0001:0002", std::begin(returnCodes), std::end(returnCodes)}};
  for (const Target& t : targets) {
    for (const Mapping* m = t.begin; m != t.end; ++m) {
      SCOPED_TRACE(std::string(t.site) + " failing with errno " + std::to_string(m->error));
      unlink((root / kReport).c_str());
      unlink((root / kDuplicates).c_str());
      RunOptions failing = o;
      failing.env = {{"KORVALD_FAULT_AT", std::to_string(t.n)},
                     {"KORVALD_FAULT_ERRNO", std::to_string(m->error)}};
      const RunResult r = RunWatched(FaultyBinary(), failing, root.path(), {kReport, kDuplicates});
      EXPECT_EQ(r.status, m->code);
      ASSERT_FALSE(r.err.empty());
      EXPECT_EQ(Lines(r.err).back(), FailureLine(m->code, t.site));
    }
  }
}

}  // namespace
}  // namespace korvald::fault
