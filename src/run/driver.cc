#include "run/driver.h"

#include "check/anomaly_scan.h"
#include "common/io_failure.h"
#include "report/record_use_summary.h"

namespace korvald::run {
namespace {

constexpr int kOrderlyStop = 0;
constexpr std::string_view kFormatHint = "Format: KORVALD [QARBO*.dat file directory]";

std::string_view Argument(int argc, const char* const* argv, int index) {
  return index < argc && argv[index] != nullptr ? std::string_view(argv[index])
                                                : std::string_view();
}

// Two runs at once on one directory would interleave their reports.
void LockDataDirectory(Program& p) {
  if (host::LockCurrentDirectory(p.lock) == host::LockOutcome::kBusy) {
    common::IoFailure(host::kCodeAccessDenied, common::sites::kDirectoryInUse);
  }
}

// The report is made when the first data or backup file is found, whose
// access the outputs take.
void EnsureReportOpen(Program& p, host::FileHandle found) {
  if (p.report.reportOpen) return;
  p.outputAccess = host::AccessOf(found);
  report::OpenReport(p.report, p.directories.dataDirectory.View(), p.skipAscii255,
                     host::ReadLocalDateTime(), p.outputAccess);
  AddOwnOutput(p.outputs, p.report.file.file);
}

host::FileHandle OpenCurrentFile(Program& p) { return OpenDataFile(p.currentFileName, p.outputs); }

void CheckBackupFiles(Program& p) {
  bool found = false;
  for (p.fileNumber = 0;; ++p.fileNumber) {
    p.currentFileName = common::MakeDataFileName(p.fileNumber, common::kBackupExtension);
    const host::FileHandle file = OpenCurrentFile(p);
    if (file == host::kNoFile) break;
    EnsureReportOpen(p, file);
    report::WriteBackupLine(p.report, p.currentFileName.View());
    common::CloseOrFail(file, common::sites::kCloseBackupFile);
    found = true;
  }
  if (found) report::WriteBackupWarning(p.report);
}

// Scans the current file if it is present; false when it is absent.
bool ScanIfPresent(Program& p) {
  const host::FileHandle file = OpenCurrentFile(p);
  if (file == host::kNoFile) return false;
  EnsureReportOpen(p, file);
  const check::ScanTarget target{file, p.currentFileName.View(), p.directories.dataDirectory.View(),
                                 p.skipAscii255};
  check::ScanFile(target, p.window, p.usage, p.report, p.console);
  return true;
}

// Harvests the current file if it is present; false when it is absent.
bool HarvestIfPresent(Program& p) {
  const host::FileHandle file = OpenCurrentFile(p);
  if (file == host::kNoFile) return false;
  harvest::HarvestFile(p.harvest, p.window, p.usage, p.console, file,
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
  harvest::BeginHarvest(p.harvest, p.outputAccess);
  AddOwnOutput(p.outputs, p.harvest.file.file);
  ForEachNumberedFile(p, HarvestIfPresent);
  ForUnnumberedFile(p, HarvestIfPresent);
  harvest::EndHarvest(p.harvest);
}

// The process exits next; this matters for a test that runs again.
int EndRun(Program& p) {
  host::ReleaseDirectoryLock(p.lock);
  host::ReleaseHeldDirectory(p.directories.start);
  return kOrderlyStop;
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
  p.outputAccess = host::kNoAccessLimit;
  InitOwnOutputs(p.outputs);
  p.lock.handle = host::kNoFile;
  window::InitWindow(p.window);
  check::InitRecordUsage(p.usage);
  report::InitReport(p.report);
  harvest::InitHarvest(p.harvest);
}

int RunProgram(Program& p, int argc, const char* const* argv) {
  const std::string_view directoryArgument = Argument(argc, argv, 1);
  p.skipAscii255 = Argument(argc, argv, 2) == kSkipAscii255Option;

  SelectDataDirectory(p.directories, directoryArgument);
  if (!EnterDataDirectory(p.directories, directoryArgument.empty() ? nullptr : argv[1])) {
    host::ConsoleLine(
        p.console,
        common::Join("Cannot find directory ", p.directories.dataDirectory.View()).View());
    return EndRun(p);
  }
  LockDataDirectory(p);

  CheckBackupFiles(p);
  ForEachNumberedFile(p, ScanIfPresent);
  if (p.fileNumber == 0) return StopWithoutFirstDataFile(p);
  ForUnnumberedFile(p, ScanIfPresent);

  const report::RecordUseCounts counts =
      report::ReportRecordUse(p.report, p.usage, p.console, p.directories.dataDirectory.View());
  if (counts.duplicates > 0) HarvestDuplicates(p);
  ReturnToStartDirectory(p.directories, false);
  return EndRun(p);
}

}  // namespace korvald::run
