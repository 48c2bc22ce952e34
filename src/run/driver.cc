#include "run/driver.h"

#include "check/anomaly_scan.h"
#include "common/io_failure.h"
#include "host/error_codes.h"
#include "host/process.h"
#include "report/record_use_summary.h"
#include "run/findings.h"
#include "run/presenter.h"
#include "run/usage.h"
#include "window/progress.h"

namespace korvald::run {
namespace {

constexpr int kOrderlyStop = 0;
// As the usual tools: --help that cannot be written (a full disk, a pipe
// nobody reads) is a failure. A closed standard output is /dev/null here.
constexpr int kCannotWriteOutput = 1;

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
  SayCountsAsMissing(p.console, p.currentFileName.View(), why);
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
// (`missing`) up to the last looked for, which the series does not reach:
// looked at by name only, never opened.
void SayWhatLiesBeyond(Program& p, int missing, std::string_view extension,
                       std::string_view notDone) {
  NamesBeyond beyond{};
  for (int n = missing + 1; n <= kLastFileNumberLookedFor; ++n) {
    const common::TerminatedFileName name = common::TerminatedDataFileName(n, extension);
    beyond[static_cast<std::size_t>(n)] = NameExists(name.data());
  }
  run::SayWhatLiesBeyond(p.console, beyond, missing, extension, notDone);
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
  const std::string_view name = p.currentFileName.View();
  report::WriteFileSection(p.report, name);
  ShowScanning(p.console, p.directories.dataDirectory.View(), name);
  records::BeginFileUsage(p.usage);
  records::BeginFileIndex(p.fields, name, file);
  const std::int64_t readBefore = p.window.bytesRead;
  window::WatchProgress(p.window.progress, p.console, file);
  ScanFindings findings(p.report, p.usage, p.fields, p.console, name);
  check::ScanFile(p.scan, p.window, file, check::SinkFor(findings));
  p.tooLargeFields += findings.tooLargeSaid;
  window::StopProgress(p.window.progress);
  records::EndFileIndex(p.fields, p.window.bytesRead - readBefore);
  report::EndFileSection(p.report);
  common::CloseOrFail(file, common::sites::kCloseScannedFile);
  ++p.filesScanned;
  return true;
}

// Harvests the current file if it is present; false when it is absent.
bool HarvestIfPresent(Program& p) {
  const host::FileHandle file = OpenCurrentFile(p, false);
  if (file == host::kNoFile) return false;
  ShowHarvesting(p.console, p.directories.dataDirectory.View(), p.currentFileName.View());
  window::WatchProgress(p.window.progress, p.console, file);
  HarvestFindings findings(p.console, p.currentFileName.View());
  harvest::HarvestFile(p.harvest, p.window, p.usage, p.fields, file, p.currentFileName.View(),
                       harvest::HarvestSinkFor(findings));
  window::StopProgress(p.window.progress);
  common::CloseOrFail(file, common::sites::kCloseHarvestedFile);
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
  const RunTally tally{p.filesScanned,       p.report.observations, !records::NoneCounted(p.usage),
                       p.usage.lowestRecord, p.usage.highestRecord, counts.unused,
                       counts.duplicates,    counts.deleted,        p.harvest.recordsHarvested,
                       oldDuplicates};
  run::SayWhatWasFound(p.console, tally);
}

int StopWithoutFirstDataFile(Program& p) {
  SayNoFirstDataFile(p.console, p.currentFileName.View(), p.directories.dataDirectory.View());
  if (p.report.reportOpen) report::CloseReport(p.report);
  ReturnToStartDirectory(p.directories, true);
  return EndRun(p);
}

// The summary closes the report.
report::RecordUseCounts ReportRecordUse(Program& p) {
  ShowReportingRecordUse(p.console);
  const report::RecordUseCounts counts = report::ReportRecordUse(p.report, p.usage);
  ShowClosingReport(p.console, p.directories.dataDirectory.View());
  report::CloseReport(p.report);
  return counts;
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
  p.tooLargeFields = 0;
  p.duplicatesAccess = host::kNoAccessLimit;
  InitOwnOutputs(p.outputs);
  p.lock = {host::kNoFile, 0};
  window::InitWindow(p.window);
  check::InitScan(p.scan, false);
  records::InitRecordUsage(p.usage);
  records::InitFieldIndex(p.fields);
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
  check::InitScan(p.scan, p.skipAscii255);

  SelectDataDirectory(p.directories, directoryArgument);
  if (!EnterDataDirectory(p.directories, directoryArgument.empty() ? nullptr : argv[1])) {
    SayCannotFindDirectory(p.console, p.directories.dataDirectory.View());
    return EndRun(p);
  }
  common::SetFailureSubject(p.directories.dataDirectory.View(), {});
  LockDataDirectory(p);

  CheckBackupFiles(p);
  ForEachNumberedFile(p, ScanIfPresent);
  SayWhatLiesBeyond(p, p.fileNumber, common::kDataExtension, "checked");
  if (p.fileNumber == 0) return StopWithoutFirstDataFile(p);
  ForUnnumberedFile(p, ScanIfPresent);

  const report::RecordUseCounts counts = ReportRecordUse(p);
  if (counts.duplicates > 0) HarvestDuplicates(p);
  const bool oldDuplicates = counts.duplicates == 0 && NameExists(common::kDuplicatesFileName);
  ReturnToStartDirectory(p.directories, false);
  SayWhatWasFound(p, counts, oldDuplicates);
  return EndRun(p);
}

}  // namespace korvald::run
