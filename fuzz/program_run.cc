#include "program_run.h"

#include <cerrno>
#include <csetjmp>
#include <optional>
#include <string>
#include <string_view>

#include "common/io_failure.h"
#include "host/console.h"
#include "host/memory/memory_host.h"
#include "invariant.h"
#include "run/driver.h"

namespace korvald::fuzz {
namespace {

using korvald::host::kMemoryDataDirectory;
using korvald::host::kMemoryStartDirectory;

const std::string g_dir(kMemoryDataDirectory);
korvald::run::Program g_program;

// The directory as the case has it, nothing else in it, and the run about
// to start from the start directory.
void PrepareDirectory(const Case& c) {
  korvald::host::ResetMemoryHost();
  for (const DataFile& f : c.files) {
    if (!korvald::host::PutMemoryFile(f.name, f.bytes)) Fail("cannot make an input file", f.name);
  }
  if (c.backup && !korvald::host::PutMemoryFile(kBackupName, {})) {
    Fail("cannot make an input file", kBackupName);
  }
}

// `korvald DIR [OPTION]` in-process, the field index taking at most
// `indexLimit` fields; the status of an orderly end.
int StartKorvald(const Case& c, std::size_t indexLimit) {
  korvald::run::InitProgram(g_program);
  if (indexLimit != kFullIndex) g_program.fields.limit = indexLimit;
  // A failure's line goes to standard error, where libFuzzer's log has it.
  korvald::common::SetFailureConsole(nullptr);
  korvald::host::AttachConsole(g_program.console, korvald::host::kNoFile, false);
  const char* argv[] = {"korvald", g_dir.c_str(), c.option, nullptr};
  const int argc = c.option != nullptr ? 3 : 2;
  return korvald::run::RunProgram(g_program, argc, argv);
}

// Any IoFailure inside the run is a finding: the memory host gives no
// reason for one. Its line goes to standard error and the memory host's
// ExitNow aborts, so libFuzzer keeps the input.
void RunKorvald(const Case& c, std::size_t indexLimit) {
  const int status = StartKorvald(c, indexLimit);
  if (status != 0) Fail("an orderly run did not end with status 0");
  if (korvald::host::MemoryCurrentDirectory() != kMemoryStartDirectory) {
    Fail("the run did not return to its start directory");
  }
  if (korvald::host::MemoryOpenHandles() != 0) Fail("the run left a handle open");
}

// The outputs the run left in the data directory.
Outputs ReadOutputs() {
  Outputs out;
  out.hasReport = ReadWhole(kReportName, out.report);
  out.hasDuplicates = ReadWhole(kDuplicatesName, out.duplicates);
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

}  // namespace

FaultedRun RunWithFault(const Case& c) {
  FaultedRun run;
  g_program.window.walkKind = window::WalkKind::kSkipping;
  PrepareDirectory(c);
  korvald::host::PlanMemoryFault(c.faultKind, c.faultNth, EIO, c.shortWrite);
  korvald::host::SetMemoryExitHandler(OnFailureStop);
  if (setjmp(g_failureStop) == 0) {
    run.status = StartKorvald(c, kFullIndex);
  } else {
    run.failed = true;
    run.status = g_failureStatus;
  }
  korvald::host::SetMemoryExitHandler(nullptr);
  run.outputs = ReadOutputs();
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
  return ReadOutputs();
}

}  // namespace korvald::fuzz
