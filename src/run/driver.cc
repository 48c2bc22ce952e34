#include "run/driver.h"

#include "check/anomaly_scan.h"
#include "common/io_failure.h"
#include "host/error_codes.h"
#include "host/process.h"
#include "report/record_use_summary.h"
#include "run/findings.h"
#include "run/presenter.h"
#include "run/usage.h"
#include "run/verdict.h"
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
void EnsureReportOpen(Program& p, const Probe& found) {
  const host::AccessBits access = found.facts.access;
  p.duplicatesAccess &= access;
  if (p.report.reportOpen) return;
  report::OpenReport(p.report, p.directories.dataDirectory.View(), p.skipAscii255,
                     host::ReadLocalDateTime(), access);
  common::SetOutputsState(common::OutputsState::kReport);
  AddOwnOutput(p.outputs, p.report.file.file);
}

// Which name is probed, and in which pass: only the first look at a name
// tells why one that is there counts as missing.
enum class Look : std::uint8_t { kBackup, kScan, kHarvest };

// A name that is there but cannot be read counts as missing; the user is
// told why, since the report alone cannot say it, and a data file that is
// not read makes the check incomplete. True when the name is there.
bool SayWhyAbsent(Program& p, const Probe& probe, Look look) {
  if (!probe.ownOutput && !NameExists(common::Terminated(p.currentFileName).data())) return false;
  char reason[128];
  const std::string_view why = probe.ownOutput
                                   ? std::string_view("it leads to an output of korvald")
                                   : host::DescribeError(probe.error, reason);
  SayCountsAsMissing(p.console, p.currentFileName.View(), why);
  RunAccount& a = p.account;
  if (look == Look::kBackup) {
    ++a.backupFiles;
  } else if (a.unreadCount < static_cast<int>(a.unread.size())) {
    UnreadFile& u = a.unread[static_cast<std::size_t>(a.unreadCount++)];
    u.name = p.currentFileName;
    common::Assign(u.why, why);
  }
  return true;
}

// Opens the current file, and says why one that is there counts as
// missing.
Probe OpenCurrentFile(Program& p, Look look) {
  common::SetFailureSubject(p.directories.consoleDirectory.View(), p.currentFileName.View());
  const Probe probe = look == Look::kBackup ? ProbeBackupFile(p.currentFileName)
                                            : ProbeDataFile(p.currentFileName, p.outputs);
  // Out of handles, any name would look absent, and the check incomplete
  // for no fault of the data's.
  if (probe.file == host::kNoFile && host::IsOutOfHandles(probe.error)) {
    common::IoFailure(host::kCodeTooManyOpenFiles, common::sites::kOpenDataFile, probe.error);
  }
  p.lastProbeFoundName = probe.file != host::kNoFile;
  // A walk reads the file as it is now, however it grows later.
  if (probe.file != host::kNoFile) {
    p.window.nextWalkSize =
        probe.facts.versionKnown ? probe.facts.version.size : window::kSizeUnknown;
  }
  if (probe.file == host::kNoFile && look != Look::kHarvest) {
    p.lastProbeFoundName = SayWhyAbsent(p, probe, look);
  }
  return probe;
}

// The numbered files of `extension` beyond the first missing number
// (`missing`) up to the last looked for, which the series does not reach:
// looked at by name only, never opened. Returns what was found.
NamesPastGap SayWhatLiesBeyond(Program& p, int missing, std::string_view extension,
                               std::string_view notDone) {
  NamesBeyond beyond{};
  NamesPastGap found{missing, p.lastProbeFoundName, 0, 0, 0};
  for (int n = missing + 1; n <= kLastFileNumberLookedFor; ++n) {
    const common::TerminatedFileName name = common::TerminatedDataFileName(n, extension);
    if (!NameExists(name.data())) continue;
    beyond[static_cast<std::size_t>(n)] = true;
    if (found.count++ == 0) found.first = n;
    found.last = n;
  }
  run::SayWhatLiesBeyond(p.console, beyond, found, extension, notDone);
  return found;
}

void CheckBackupFiles(Program& p) {
  bool found = false;
  for (p.fileNumber = 0;; ++p.fileNumber) {
    p.currentFileName = common::MakeDataFileName(p.fileNumber, common::kBackupExtension);
    const Probe backup = OpenCurrentFile(p, Look::kBackup);
    if (backup.file == host::kNoFile) break;
    EnsureReportOpen(p, backup);
    report::WriteBackupLine(p.report, p.currentFileName.View());
    common::CloseOrFail(backup.file, common::sites::kCloseBackupFile);
    ++p.account.backupFiles;
    found = true;
  }
  if (found) report::WriteBackupWarning(p.report);
  p.account.backupFiles +=
      SayWhatLiesBeyond(p, p.fileNumber, common::kBackupExtension, "listed").count;
}

// The files of the series, counted by their names alone (none is opened)
// for the places "[3/13]" of the status line: the numbered names up to the
// first missing one, and QARBO.DAT.
int CountSeriesNames() {
  int count = 0;
  for (int n = 0;; ++n) {
    const common::TerminatedFileName name =
        common::TerminatedDataFileName(n, common::kDataExtension);
    if (!NameExists(name.data())) break;
    ++count;
  }
  return count + (NameExists(common::kUnnumberedDataFile.data()) ? 1 : 0);
}

// The place of the file a pass takes next; a name that is there but
// cannot be read still counts, so the count is never passed.
host::FilePlace NextPlace(Program& p) {
  ++p.placeInPass;
  const int count = p.seriesNames > p.placeInPass ? p.seriesNames : p.placeInPass;
  return {p.placeInPass, count};
}

// Scans the current file if it is present; false when it is absent.
bool ScanIfPresent(Program& p) {
  const Probe data = OpenCurrentFile(p, Look::kScan);
  const host::FileHandle file = data.file;
  if (file == host::kNoFile) return false;
  EnsureReportOpen(p, data);
  const std::string_view name = p.currentFileName.View();
  report::WriteFileSection(p.report, name);
  ShowScanning(p.console, p.directories.consoleDirectory.View(), name, NextPlace(p));
  records::BeginFileUsage(p.usage);
  records::BeginFileIndex(p.fields, name, data.facts);
  const std::int64_t readBefore = p.window.bytesRead;
  window::WatchProgress(p.window.progress, p.console, p.window.nextWalkSize);
  ScanFindings findings(p.report, p.usage, p.fields, p.console, name);
  check::ScanFile(p.scan, p.window, file, SinkOf(findings));
  p.tooLargeFields += findings.tooLargeSaid;
  window::StopProgress(p.window.progress);
  records::EndFileIndex(p.fields, p.window.bytesRead - readBefore);
  report::EndFileSection(p.report);
  common::CloseOrFail(file, common::sites::kCloseScannedFile);
  ++p.filesScanned;
  return true;
}

// The duplicates file gives others no more than any file whose records it
// holds: the file opened now may not be the one the scan read (a name
// swapped, a mode changed between the passes), so what it gives is taken
// away before any of its bytes are copied.
void LimitDuplicatesTo(Program& p, const Probe& data) {
  const host::AccessBits narrowed = p.duplicatesAccess & data.facts.access;
  if (narrowed == p.duplicatesAccess) return;
  p.duplicatesAccess = narrowed;
  if (const host::HostError error = host::LimitAccess(p.harvest.file.file, narrowed); error != 0) {
    common::IoFailure(host::kCodeAccessDenied, common::sites::kLimitDuplicates, error);
  }
}

// Harvests the current file if it is present; false when it is absent.
bool HarvestIfPresent(Program& p) {
  const Probe data = OpenCurrentFile(p, Look::kHarvest);
  const host::FileHandle file = data.file;
  if (file == host::kNoFile) return false;
  LimitDuplicatesTo(p, data);
  ShowHarvesting(p.console, p.directories.consoleDirectory.View(), p.currentFileName.View(),
                 NextPlace(p));
  window::WatchProgress(p.window.progress, p.console, p.window.nextWalkSize);
  HarvestFindings findings(p.console, p.currentFileName.View());
  harvest::HarvestFile(p.harvest, p.window, p.usage, p.fields, file, p.currentFileName.View(),
                       SinkOf(findings));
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
  p.placeInPass = 0;
  harvest::BeginHarvest(p.harvest, p.duplicatesAccess);
  common::SetOutputsState(common::OutputsState::kDuplicates);
  AddOwnOutput(p.outputs, p.harvest.file.file);
  ForEachNumberedFile(p, HarvestIfPresent);
  ForUnnumberedFile(p, HarvestIfPresent);
  harvest::EndHarvest(p.harvest);
  common::SetOutputsState(common::OutputsState::kDuplicatesDone);
}

// The process exits next; this matters for a test that runs again.
int EndRun(Program& p) {
  host::EndConsole(p.console);
  host::HoldOwnWindow(p.console);
  host::ReleaseDirectoryLock(p.lock);
  host::ReleaseHeldDirectory(p.directories.start);
  return kOrderlyStop;
}

// The data directory's full path, as the host names it, for the verdict:
// where the outputs are. A host that cannot name it leaves the directory as
// the user named it.
DirectoryPath DataDirectoryPath(const Directories& d) {
  host::HeldDirectory here{host::kNoFile, {}};
  host::HoldCurrentDirectory(here);
  DirectoryPath path;
  common::Assign(path, here.path.data());
  host::ReleaseHeldDirectory(here);
  if (path.length == 0)
    common::Assign(path, d.argument.length > 0 ? d.argument.View() : ".");
  return path;
}

// What the run found, in one line.
void SayWhatWasFound(Program& p, const report::RecordUseCounts& counts, bool oldDuplicates) {
  RunAccount& a = p.account;
  a.filesScanned = p.filesScanned;
  a.observations = p.report.observations;
  a.tooLargeFields = p.tooLargeFields;
  a.anyRecordNumber = !records::NoneCounted(p.usage);
  a.lowestRecord = p.usage.lowestRecord;
  a.highestRecord = p.usage.highestRecord;
  a.unused = counts.unused;
  a.duplicates = counts.duplicates;
  a.deleted = counts.deleted;
  a.recordsHarvested = p.harvest.recordsHarvested;
  a.oldDuplicatesFile = oldDuplicates;
  SayVerdict(p.console, VerdictLine(a, p.dataPath.View()).View());
}

// A name that differs from QARBO000.DAT only in letter case, as a copy
// from another system may have it; empty when there is none. The usual
// forms are looked for by name; a host that ignores case never gets here
// with one.
std::string_view NameInOtherCase() {
  static constexpr std::string_view kForms[] = {"qarbo000.dat", "Qarbo000.dat", "QARBO000.dat",
                                                "qarbo000.DAT", "Qarbo000.Dat"};
  for (const std::string_view form : kForms) {
    if (NameExists(form.data())) return form;
  }
  return {};
}

int StopWithoutFirstDataFile(Program& p, std::string_view word) {
  SayNoFirstDataFile(p.console, p.currentFileName.View(), p.directories.consoleDirectory.View());
  if (p.report.reportOpen) {
    report::CloseReport(p.report);
    common::SetOutputsState(common::OutputsState::kReportDone);
  }
  const std::string_view otherCase = NameInOtherCase();
  ReturnToStartDirectory(p.directories, true);
  // The first data file is there but could not be read: say so, not that
  // it is missing.
  const RunAccount& a = p.account;
  if (a.unreadCount > 0 && a.unread[0].name.View() == p.currentFileName.View()) {
    SayVerdict(p.console, UncheckedLine(Unchecked::kFirstDataFileUnread, p.dataPath.View(),
                                        a.unread[0].why.View(), word)
                              .View());
    return EndRun(p);
  }
  SayVerdict(p.console,
             UncheckedLine(Unchecked::kNoFirstDataFile, p.dataPath.View(), otherCase, word).View());
  return EndRun(p);
}

// The summary closes the report.
report::RecordUseCounts ReportRecordUse(Program& p) {
  ShowReportingRecordUse(p.console);
  const report::RecordUseCounts counts = report::ReportRecordUse(p.report, p.usage);
  ShowClosingReport(p.console, p.directories.consoleDirectory.View());
  report::CloseReport(p.report);
  common::SetOutputsState(common::OutputsState::kReportDone);
  return counts;
}

}  // namespace

void InitProgram(Program& p) {
  p.skipAscii255 = false;
  p.directories.start.handle = host::kNoFile;
  p.directories.start.path[0] = '\0';
  common::Clear(p.directories.dataDirectory);
  common::Clear(p.directories.consoleDirectory);
  common::Clear(p.directories.argument);
  common::Clear(p.currentFileName);
  p.fileNumber = 0;
  p.filesScanned = 0;
  p.lastProbeFoundName = false;
  p.seriesNames = 0;
  p.placeInPass = 0;
  InitRunAccount(p.account);
  common::SetOutputsState(common::OutputsState::kNothing);
  common::Clear(p.dataPath);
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
  const host::HostError entered =
      EnterDataDirectory(directoryArgument.empty() ? nullptr : argv[1]);
  if (entered != 0) {
    SayCannotFindDirectory(p.console, p.directories.consoleDirectory.View());
    char reason[128];
    SayVerdict(p.console, UncheckedLine(Unchecked::kCannotEnter, p.directories.argument.View(),
                                        host::DescribeError(entered, reason), directoryArgument)
                              .View());
    return EndRun(p);
  }
  p.dataPath = DataDirectoryPath(p.directories);
  common::SetFailureSubject(p.directories.consoleDirectory.View(), {});
  LockDataDirectory(p);

  CheckBackupFiles(p);
  // Only a terminal shows the places: elsewhere the names are not looked at.
  p.seriesNames = p.console.terminal ? CountSeriesNames() : 0;
  p.placeInPass = 0;
  ForEachNumberedFile(p, ScanIfPresent);
  p.account.dataPastGap = SayWhatLiesBeyond(p, p.fileNumber, common::kDataExtension, "checked");
  if (p.fileNumber == 0) return StopWithoutFirstDataFile(p, directoryArgument);
  ForUnnumberedFile(p, ScanIfPresent);

  const report::RecordUseCounts counts = ReportRecordUse(p);
  if (counts.duplicates > 0) HarvestDuplicates(p);
  const bool oldDuplicates = counts.duplicates == 0 && NameExists(common::kDuplicatesFileName);
  ReturnToStartDirectory(p.directories, false);
  SayWhatWasFound(p, counts, oldDuplicates);
  return EndRun(p);
}

}  // namespace korvald::run
