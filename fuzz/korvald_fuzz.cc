// The libFuzzer target: feeds arbitrary bytes through the whole run (backup
// check, scan, summary and harvest) with the real window reading the files
// of the in-memory host (host/memory/memory_host.h), and checks what the
// run wrote against a plain model of the rules made from the input bytes
// alone.
//
//   fuzz_input.h       how the bytes become data files and arguments
//   program_run.h      one run on the memory host, and its outputs
//   reference_model.h  what the run must find
//   output_checks.h    what is checked after every run, and after a run
//                      with a fault planned
//   invariant.h        how a broken invariant stops the fuzzer
//
// Each input runs twice: with the walk that skips to the bytes a check can
// fire at (with the stop-byte kernel and the field index capacity the
// input chooses), checked against the model, and with the walk over every
// byte, which must write the same files.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "check/stop_bytes.h"
#include "fuzz_input.h"
#include "host/memory/memory_host.h"
#include "output_checks.h"
#include "program_run.h"
#include "reference_model.h"
#include "window/window.h"

namespace korvald::fuzz {
namespace {

// The kernel a case names, for the walk that skips.
check::StopKernel KernelFor(KernelChoice choice) {
  switch (choice) {
    case KernelChoice::kPortable: return check::StopKernel::kPortable;
    case KernelChoice::kSse2: return check::StopKernel::kSse2;
    case KernelChoice::kAvx2: return check::StopKernel::kAvx2;
    case KernelChoice::kChosen: break;
  }
  return check::ChooseStopKernel();
}

void TestOneInput(const std::uint8_t* data, std::size_t size) {
  const Case c = Decode(data, size);

  // A kernel this machine lacks leaves the one in use.
  const check::StopKernel before = check::StopKernelInUse();
  check::UseStopKernel(KernelFor(c.kernel));
  const Outputs out = RunAndCollect(c, window::WalkKind::kSkipping);
  check::UseStopKernel(before);

  const std::vector<const DataFile*> scanned = ScannedFiles(c);
  const Model m = BuildModel(scanned, c.skipAscii255);
  const bool reportExpected = ReportExpected(c, scanned);
  CheckReport(c, scanned, m, reportExpected, out.hasReport ? &out.report : nullptr);
  CheckDuplicates(scanned, m, out.hasDuplicates ? &out.duplicates : nullptr);
  CheckDirectory(c, reportExpected, m.anyRepeat);

  // Same report through the reference walk: the per-byte walk must write
  // the same report (clock lines aside) and the same duplicates file.
  const Outputs reference = RunAndCollect(c, window::WalkKind::kEveryByte);
  CheckSameOutputs(reference, out);

  if (c.faulted) CheckFailureStop(c, RunWithFault(c), out);
  // Frees the files, so the input allocated no more than it freed: libFuzzer
  // would otherwise suspect a leak and run it again to look for one.
  host::ResetMemoryHost();
}

}  // namespace
}  // namespace korvald::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvald::fuzz::TestOneInput(data, size);
  return 0;
}
