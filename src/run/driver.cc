#include "run/driver.h"

#include "check/anomaly_scan.h"
#include "common/io_failure.h"
#include "host/error_codes.h"
#include "host/process.h"
#include "report/record_use_summary.h"
#include "run/usage.h"

namespace korvald::run {
namespace {

constexpr int kOrderlyStop = 0;
// As the usual tools: --help that cannot be written (a full disk, a pipe
// nobody reads) is a failure. A closed standard output is /dev/null here.
constexpr int kCannotWriteOutput = 1;
constexpr std::string_view kFormatHint = "Format: KORVALD [QARBO*.dat file directory]";

// Looked at by name only, never opened.
bool NameExists(const char* name) {
  host::FileIdentity there;
  return host::IdentityOfName(name, there);
}

std::string_view Argument(int argc, const char* const* argv, int index) {
  return index < argc && argv[index] != nullptr ? std::string_view(argv[index])
                                                : std::string_view();
}

// Two runs at once on one directory would interleave their reports.
void LockDataDirectory(Program& p) {
  switch (host::LockCurrentDirectory(p.lock)) {
    case host::LockOutcome::kBusy:
      common::IoFailure(host::kCodeAccessDenied, common::sites::kDirectoryInUse);
    case host::LockOutcome::kFailed:
      common::IoFailure(host::CreateErrorCode(p.lock.error), common::sites::kLockDirectory,
                        p.lock.error);
    case host::LockOutcome::kHeld:
    case host::LockOutcome::kUnsupported: break;
  }
}

// The report is made when the first data or backup file is found, whose
// access it takes; every file found narrows the duplicates file's.
void EnsureReportOpen(Program& p, host::FileHandle found) {
  const host::AccessBits access = host::AccessOf(found);
  p.duplicatesAccess &= access;
  if (p.report.reportOpen) return;
  report::OpenReport(p.report, p.directories.dataDirectory.View(), p.skipAscii255,
                     host::ReadLocalDateTime(), access);
  AddOwnOutput(p.outputs, p.report.file.file);
}

// A name that is there but cannot be read counts as missing; the user is
// told why, since the report alone cannot say it.
void SayWhyAbsent(Program& p, const Probe& probe) {
  if (!probe.ownOutput && !NameExists(common::Terminated(p.currentFileName).data())) return;
  char reason[128];
  const std::string_view why = probe.ownOutput
                                   ? std::string_view("it leads to an output of korvald")
                                   : host::DescribeError(probe.error, reason);
  host::ConsoleLine(p.console, common::Join<512>(p.currentFileName.View(), " cannot be read (", why,
                                                 "); it counts as missing")
                                   .View());
}

// Opens the current file; when `tell`, says why a file that is there
// counts as missing.
host::FileHandle OpenCurrentFile(Program& p, bool tell) {
  common::SetFailureSubject(p.directories.dataDirectory.View(), p.currentFileName.View());
  const Probe probe = ProbeDataFile(p.currentFileName, p.outputs);
  if (probe.file == host::kNoFile && tell) SayWhyAbsent(p, probe);
  return probe.file;
}

// The numbered files of `extension` beyond the first missing number
// (`missing`) up to 999, which the series does not reach: looked at by
// name only, never opened.
void SayWhatLiesBeyond(Program& p, int missing, std::string_view extension,
                       std::string_view notDone) {
  constexpr int kLastLookedFor = 999;
  common::BoundedText<1024> found;
  int count = 0;
  int runStart = -1;
  const auto endRun = [&](int last) {
    if (runStart < 0) return;
    if (found.length > 0) common::Append(found, ", ");
    common::Append(found, common::MakeDataFileName(runStart, extension).View());
    if (last > runStart) {
      common::Append(found, " to ");
      common::Append(found, common::MakeDataFileName(last, extension).View());
    }
    runStart = -1;
  };
  // "QARBOnnn.EXT": only the three digits change from one look to the next.
  common::TerminatedFileName name = common::Terminated(common::MakeDataFileName(0, extension));
  constexpr std::size_t kFirstDigit = 5;
  for (int n = missing + 1; n <= kLastLookedFor + 1; ++n) {
    name[kFirstDigit] = static_cast<char>('0' + n / 100 % 10);
    name[kFirstDigit + 1] = static_cast<char>('0' + n / 10 % 10);
    name[kFirstDigit + 2] = static_cast<char>('0' + n % 10);
    const bool exists = n <= kLastLookedFor && NameExists(name.data());
    if (exists) {
      ++count;
      if (runStart < 0) runStart = n;
    } else {
      endRun(n - 1);
    }
  }
  if (count == 0) return;
  const bool one = count == 1;
  common::BoundedText<1200> line = common::Join<1200>(
      found.View(), one ? " exists beyond the missing " : " exist beyond the missing ",
      common::MakeDataFileName(missing, extension).View(),
      one ? " and was not " : " and were not ");
  common::Append(line, notDone);
  host::ConsoleLine(p.console, line.View());
}

void CheckBackupFiles(Program& p) {
  bool found = false;
  for (p.fileNumber = 0;; ++p.fileNumber) {
    p.currentFileName = common::MakeDataFileName(p.fileNumber, common::kBackupExtension);
    const host::FileHandle file = OpenCurrentFile(p, true);
    if (file == host::kNoFile) break;
    EnsureReportOpen(p, file);
    report::WriteBackupLine(p.report, p.currentFileName.View());
    common::CloseOrFail(file, common::sites::kCloseBackupFile);
    found = true;
  }
  if (found) report::WriteBackupWarning(p.report);
  SayWhatLiesBeyond(p, p.fileNumber, common::kBackupExtension, "listed");
}

// Scans the current file if it is present; false when it is absent.
bool ScanIfPresent(Program& p) {
  const host::FileHandle file = OpenCurrentFile(p, true);
  if (file == host::kNoFile) return false;
  EnsureReportOpen(p, file);
  const check::ScanTarget target{file, p.currentFileName.View(), p.directories.dataDirectory.View(),
                                 p.skipAscii255};
  check::ScanFile(target, p.window, p.usage, p.report, p.console, p.fields);
  ++p.filesScanned;
  return true;
}

// Harvests the current file if it is present; false when it is absent.
bool HarvestIfPresent(Program& p) {
  const host::FileHandle file = OpenCurrentFile(p, false);
  if (file == host::kNoFile) return false;
  harvest::HarvestFile(p.harvest, p.window, p.usage, p.fields, p.console, file,
                       p.directories.dataDirectory.View(), p.currentFileName.View());
  return true;
}

// Both passes take QARBO000.DAT upward to the first missing number, then
// QARBO.DAT.
template <typename Pass>
void ForEachNumberedFile(Program& p, Pass&& pass) {
  for (p.fileNumber = 0;; ++p.fileNumber) {
    p.currentFileName = common::MakeDataFileName(p.fileNumber, common::kDataExtension);
    if (!pass(p)) break;
  }
}

template <typename Pass>
void ForUnnumberedFile(Program& p, Pass&& pass) {
  common::Assign(p.currentFileName, common::kUnnumberedDataFile);
  pass(p);
}

void HarvestDuplicates(Program& p) {
  harvest::BeginHarvest(p.harvest, p.duplicatesAccess);
  AddOwnOutput(p.outputs, p.harvest.file.file);
  ForEachNumberedFile(p, HarvestIfPresent);
  ForUnnumberedFile(p, HarvestIfPresent);
  harvest::EndHarvest(p.harvest);
}

// The process exits next; this matters for a test that runs again.
int EndRun(Program& p) {
  host::EndConsole(p.console);
  host::ReleaseDirectoryLock(p.lock);
  host::ReleaseHeldDirectory(p.directories.start);
  return kOrderlyStop;
}

// What the run found, in one line of ASCII.
void SayWhatWasFound(Program& p, const report::RecordUseCounts& counts, bool oldDuplicates) {
  common::BoundedText<512> line;
  const auto number = [&](std::int64_t v) { common::Append(line, common::Decimal(v).View()); };
  common::Append(line, common::kReportFileName);
  common::Append(line, ": ");
  number(p.filesScanned);
  common::Append(line, p.filesScanned == 1 ? " file, " : " files, ");
  number(p.report.observations);
  common::Append(line, p.report.observations == 1 ? " observation; " : " observations; ");
  if (p.usage.lowestRecord > p.usage.highestRecord) {
    common::Append(line, "no record numbers");
  } else {
    common::Append(line, "record numbers ");
    number(p.usage.lowestRecord);
    common::Append(line, "-");
    number(p.usage.highestRecord);
    common::Append(line, ": ");
    number(counts.unused);
    common::Append(line, " unused, ");
    number(counts.duplicates);
    common::Append(line, " used more than once, ");
    number(counts.deleted);
    common::Append(line, " marked");
  }
  if (counts.duplicates > 0) {
    common::Append(line, "; ");
    common::Append(line, common::kDuplicatesFileName);
    common::Append(line, ": ");
    number(p.harvest.recordsHarvested);
    common::Append(line, p.harvest.recordsHarvested == 1 ? " record" : " records");
  } else if (oldDuplicates) {
    common::Append(line, "; ");
    common::Append(line, common::kDuplicatesFileName);
    common::Append(line, " is from an earlier run");
  }
  host::ConsoleLine(p.console, line.View());
}

int StopWithoutFirstDataFile(Program& p) {
  const std::string_view shown = p.directories.dataDirectory.View();
  host::ConsoleLine(p.console,
                    common::Join("No ", p.currentFileName.View(), " found in ", shown).View());
  host::ConsoleLine(p.console, kFormatHint);
  if (p.report.reportOpen) report::CloseReport(p.report);
  ReturnToStartDirectory(p.directories, true);
  return EndRun(p);
}

}  // namespace

void InitProgram(Program& p) {
  p.skipAscii255 = false;
  p.directories.start.handle = host::kNoFile;
  p.directories.start.shown[0] = '\0';
  common::Clear(p.directories.dataDirectory);
  common::Clear(p.currentFileName);
  p.fileNumber = 0;
  p.filesScanned = 0;
  p.duplicatesAccess = host::kNoAccessLimit;
  InitOwnOutputs(p.outputs);
  p.lock = {host::kNoFile, 0};
  window::InitWindow(p.window);
  check::InitRecordUsage(p.usage);
  check::InitFieldLog(p.fields);
  report::InitReport(p.report);
  harvest::InitHarvest(p.harvest);
}

int RunProgram(Program& p, int argc, const char* const* argv) {
  const std::string_view directoryArgument = Argument(argc, argv, 1);
  const bool help = directoryArgument == kHelpOption ||
                    (!host::kHostHelpWord.empty() && directoryArgument == host::kHostHelpWord);
  if (argc == 2 && (help || directoryArgument == kVersionOption)) {
    const bool written = host::WriteStandardOutput(help ? HelpText() : VersionText());
    return written ? kOrderlyStop : kCannotWriteOutput;
  }
  p.skipAscii255 = Argument(argc, argv, 2) == kSkipAscii255Option;

  SelectDataDirectory(p.directories, directoryArgument);
  if (!EnterDataDirectory(p.directories, directoryArgument.empty() ? nullptr : argv[1])) {
    host::ConsoleLine(
        p.console,
        common::Join("Cannot find directory ", p.directories.dataDirectory.View()).View());
    return EndRun(p);
  }
  common::SetFailureSubject(p.directories.dataDirectory.View(), {});
  LockDataDirectory(p);

  CheckBackupFiles(p);
  ForEachNumberedFile(p, ScanIfPresent);
  SayWhatLiesBeyond(p, p.fileNumber, common::kDataExtension, "checked");
  if (p.fileNumber == 0) return StopWithoutFirstDataFile(p);
  ForUnnumberedFile(p, ScanIfPresent);

  const report::RecordUseCounts counts =
      report::ReportRecordUse(p.report, p.usage, p.console, p.directories.dataDirectory.View());
  if (counts.duplicates > 0) HarvestDuplicates(p);
  const bool oldDuplicates = counts.duplicates == 0 && NameExists(common::kDuplicatesFileName);
  ReturnToStartDirectory(p.directories, false);
  SayWhatWasFound(p, counts, oldDuplicates);
  return EndRun(p);
}

}  // namespace korvald::run
