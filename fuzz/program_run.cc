#include "program_run.h"

#include <cerrno>
#include <csetjmp>
#include <optional>
#include <string>
#include <string_view>

#include "common/io_failure.h"
#include "host/console.h"
#include "host/directories.h"
#include "host/memory/memory_host.h"
#include "invariant.h"
#include "run/driver.h"

namespace korvald::fuzz {
namespace {

using korvald::host::kMemoryDataDirectory;
using korvald::host::kMemoryStartDirectory;

korvald::run::Program g_program;

// How far the monotonic clock moves at each look with Case::progress:
// more than the console waits between two drawings of progress, so each
// piece of news the walk passes on is drawn.
constexpr std::int64_t kClockStepMs = 250;

void Put(std::string_view name, std::string_view bytes) {
  if (!korvald::host::PutMemoryFile(name, bytes)) Fail("cannot make an input file", name);
}

// The directory as the case has it, nothing else in it, and the run about
// to start from its start directory.
void PrepareDirectory(const Case& c) {
  korvald::host::ResetMemoryHost();
  for (const DataFile& f : c.files) Put(f.name, f.bytes);
  if (c.backup) Put(kBackupName, {});
  if (c.oldOutputs) {
    Put(kReportName, kOldReport);
    Put(kDuplicatesName, kOldDuplicates);
  }
  if (c.linkToOutput && !korvald::host::PutMemoryLink(
                            kUnnumberedName, c.oldOutputs ? kDuplicatesName : kReportName)) {
    Fail("cannot make the link", kUnnumberedName);
  }
  for (const std::string& name : c.namesBeyond) Put(name, {});
  if (c.backupBeyond) Put("QARBO002.DBK", {});
  if (c.otherCaseName) Put("qarbo000.dat", {});
  if (c.form == ArgumentForm::kNone) korvald::host::EnterMemoryDataDirectory();
  if (c.progress) korvald::host::SetMemoryClockStep(kClockStepMs);
}

// `korvald [DIR [OPTION]]` in-process, the field index taking at most
// `indexLimit` fields; the status of an orderly end.
int StartKorvald(const Case& c, std::size_t indexLimit) {
  korvald::run::InitProgram(g_program);
  if (indexLimit != kFullIndex) g_program.fields.limit = indexLimit;
  // Without a console of its own a failure's line goes to standard error,
  // where libFuzzer's log has it.
  korvald::common::SetFailureConsole(c.failureConsole ? &g_program.console : nullptr);
  korvald::host::AttachConsole(g_program.console, korvald::host::kNoFile, c.terminal);
  const char* argv[] = {"korvald", c.directory, c.option, nullptr};
  const int argc = c.directory == nullptr ? 1 : c.option == nullptr ? 2 : 3;
  return korvald::run::RunProgram(g_program, argc, argv);
}

// Any IoFailure inside the run is a finding: the memory host gives no
// reason for one. Its line goes to standard error and the memory host's
// ExitNow aborts, so libFuzzer keeps the input.
void RunKorvald(const Case& c, std::size_t indexLimit) {
  const int status = StartKorvald(c, indexLimit);
  if (status != 0) Fail("an orderly run did not end with status 0");
  if (korvald::host::MemoryCurrentDirectory() != StartDirectoryOf(c)) {
    Fail("the run did not return to its start directory");
  }
  if (korvald::host::MemoryOpenHandles() != 0) Fail("the run left a handle open");
}

// The outputs the run left in the data directory.
Outputs ReadOutputs(const Case& c) {
  Outputs out;
  out.hasReport = ReadWhole(kReportName, out.report);
  out.hasDuplicates = ReadWhole(kDuplicatesName, out.duplicates);
  if (c.oldOutputs && out.hasReport && out.report == kOldReport) {
    out.hasReport = false;
    out.oldReportKept = true;
    out.report.clear();
  }
  if (c.oldOutputs && out.hasDuplicates && out.duplicates == kOldDuplicates) {
    out.hasDuplicates = false;
    out.oldDuplicatesKept = true;
    out.duplicates.clear();
  }
  out.console.assign(korvald::host::MemoryConsoleText());
  return out;
}

// Where a failure stop takes the fuzzer back to, and its status. The
// run's frames hold no object with a destructor, so leaving them by
// longjmp skips nothing.
std::jmp_buf g_failureStop;
int g_failureStatus = 0;

[[noreturn]] void OnFailureStop(int status) {
  g_failureStatus = status;
  std::longjmp(g_failureStop, 1);
}

// The run, from a directory already prepared, allowed to end in a failure
// stop.
FaultedRun RunToAnyEnd(const Case& c) {
  FaultedRun run;
  korvald::host::SetMemoryExitHandler(OnFailureStop);
  if (setjmp(g_failureStop) == 0) {
    run.status = StartKorvald(c, kFullIndex);
  } else {
    run.failed = true;
    run.status = g_failureStatus;
  }
  korvald::host::SetMemoryExitHandler(nullptr);
  run.outputs = ReadOutputs(c);
  return run;
}

}  // namespace

std::string_view StartDirectoryOf(const Case& c) {
  return c.form == ArgumentForm::kNone ? kMemoryDataDirectory : kMemoryStartDirectory;
}

FaultedRun RunWithFault(const Case& c) {
  g_program.window.walkKind = window::WalkKind::kSkipping;
  PrepareDirectory(c);
  if (c.changed) {
    const Change& ch = c.change;
    korvald::host::PlanMemoryChange(c.files[ch.file].name, ch.bytes, ch.atOpen, ch.kind,
                                    kReplacementAccess);
  } else {
    korvald::host::PlanMemoryFault(c.faultKind, c.faultNth, c.faultError, c.shortWrite, c.andLater);
  }
  return RunToAnyEnd(c);
}

FaultedRun RunWhileLocked(const Case& c) {
  g_program.window.walkKind = window::WalkKind::kSkipping;
  PrepareDirectory(c);
  korvald::host::DirectoryLock other{korvald::host::kNoFile, 0};
  if (c.lockFails) {
    korvald::host::PlanMemoryLockFailure(EIO);
    return RunToAnyEnd(c);
  }
  const std::string_view start = korvald::host::MemoryCurrentDirectory();
  korvald::host::EnterMemoryDataDirectory();
  if (korvald::host::LockCurrentDirectory(other) != korvald::host::LockOutcome::kHeld) {
    Fail("cannot hold the data directory's lock");
  }
  if (start != kMemoryDataDirectory && korvald::host::ChangeDirectory(start.data()) != 0) {
    Fail("cannot go back to the start directory");
  }
  FaultedRun run = RunToAnyEnd(c);
  korvald::host::ReleaseDirectoryLock(other);
  return run;
}

bool ReadWhole(const char* name, Bytes& into) {
  const std::optional<std::string_view> bytes = korvald::host::MemoryFile(name);
  if (!bytes) return false;
  into.assign(*bytes);
  return true;
}

Outputs RunAndCollect(const Case& c, window::WalkKind walk) {
  g_program.window.walkKind = walk;
  PrepareDirectory(c);
  RunKorvald(c, walk == window::WalkKind::kSkipping ? c.indexLimit : kFullIndex);
  return ReadOutputs(c);
}

}  // namespace korvald::fuzz
