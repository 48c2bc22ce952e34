#include "run/driver.h"

#include "check/anomaly_scan.h"
#include "common/file_ops.h"
#include "common/io_failure.h"
#include "report/record_use_summary.h"

namespace korvald::run {
namespace {

constexpr int kOrderlyStop = 0;
constexpr std::string_view kFormatHint = "Format: KORVALD [QARBO*.dat file directory]";

std::string_view Argument(int argc, const char* const* argv, int index) {
  return index < argc && argv[index] != nullptr ? std::string_view(argv[index]) : std::string_view();
}

void EnsureReportOpen(Program& p) {
  if (p.report.reportOpen) return;
  report::OpenReport(p.report, p.directories.dataDirectory.View(), p.skipAscii255,
                     report::ReadLocalDateTime());
}

void CheckBackupFiles(Program& p) {
  bool found = false;
  for (p.fileNumber = 0;; ++p.fileNumber) {
    p.currentFileName = MakeDataFileName(p.fileNumber, kBackupExtension);
    const int file = OpenDataFile(p.currentFileName);
    if (file < 0) break;
    EnsureReportOpen(p);
    report::WriteBackupLine(p.report, p.currentFileName.View());
    if (common::CloseFile(file) != 0) {
      common::IoFailure(common::kCodeDiskWrite, common::sites::kCloseBackupFile);
    }
    found = true;
  }
  if (found) report::WriteBackupWarning(p.report);
}

// Scans the current file if it is present; false when it is absent.
bool ScanIfPresent(Program& p) {
  const int file = OpenDataFile(p.currentFileName);
  if (file < 0) return false;
  EnsureReportOpen(p);
  const check::ScanTarget target{file, p.currentFileName.View(),
                                 p.directories.dataDirectory.View(), p.skipAscii255};
  check::ScanFile(target, p.window, p.usage, p.report, p.console);
  return true;
}

void ScanNumberedFiles(Program& p) {
  p.fileNumber = 0;
  for (;;) {
    p.currentFileName = MakeDataFileName(p.fileNumber, kDataExtension);
    if (!ScanIfPresent(p)) return;
    ++p.fileNumber;
  }
}

int StopWithoutFirstDataFile(Program& p) {
  const std::string_view shown = p.directories.dataDirectory.View();
  ConsoleLine(p.console, common::Join("No ", p.currentFileName.View(), " found in ", shown).View());
  ConsoleLine(p.console, kFormatHint);
  if (p.report.reportOpen) report::CloseReport(p.report);
  ReturnToStartDirectory(p.directories, true);
  return kOrderlyStop;
}

}  // namespace

void InitProgram(Program& p) {
  p.skipAscii255 = false;
  p.directories.start[0] = '\0';
  p.directories.startByDescriptor = -1;
  common::Clear(p.directories.dataDirectory);
  common::Clear(p.currentFileName);
  p.fileNumber = 0;
  window::InitWindow(p.window);
  check::InitRecordUsage(p.usage);
  report::InitReport(p.report);
  harvest::InitHarvest(p.harvest);
}

int RunProgram(Program& p, int argc, const char* const* argv) {
  const std::string_view directoryArgument = Argument(argc, argv, 1);
  p.skipAscii255 = Argument(argc, argv, 2) == kSkipAscii255Option;

  SelectDataDirectory(p.directories, directoryArgument);
  if (!EnterDataDirectory(directoryArgument.empty() ? nullptr : argv[1])) {
    ConsoleLine(p.console,
                common::Join("Cannot find directory ", p.directories.dataDirectory.View()).View());
    return kOrderlyStop;
  }

  CheckBackupFiles(p);
  check::InitRecordUsage(p.usage);
  ScanNumberedFiles(p);
  if (p.fileNumber == 0) return StopWithoutFirstDataFile(p);

  common::Assign(p.currentFileName, kUnnumberedDataFile);
  ScanIfPresent(p);

  const report::RecordUseCounts counts =
      report::ReportRecordUse(p.report, p.usage, p.console, p.directories.dataDirectory.View());
  if (counts.duplicates > 0) {
    harvest::HarvestDuplicates(p.harvest, p.window, p.usage, p.console,
                               p.directories.dataDirectory.View());
  }
  ReturnToStartDirectory(p.directories, false);
  return kOrderlyStop;
}

}  // namespace korvald::run
