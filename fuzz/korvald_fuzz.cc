// The libFuzzer target: feeds arbitrary bytes through the whole run (backup
// check, scan, summary and harvest) with the real window reading the files
// of the in-memory host (host/memory/memory_host.h), and checks what the
// run wrote against a plain model of the rules made from the input bytes
// alone.
//
//   fuzz_input.h       how the bytes become data files and arguments
//   program_run.h      one run on the memory host, and its outputs
//   reference_model.h  what the run must find
//   output_checks.h    what is checked after every run
//   invariant.h        how a broken invariant stops the fuzzer
//
// Each input runs twice: with the walk that skips to the bytes a check can
// fire at, checked against the model, and with the walk over every byte,
// which must write the same files.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "host/memory/memory_host.h"
#include "output_checks.h"
#include "program_run.h"
#include "reference_model.h"
#include "window/window.h"

namespace korvald::fuzz {
namespace {

void TestOneInput(const std::uint8_t* data, std::size_t size) {
  const Case c = Decode(data, size);

  const Outputs out = RunAndCollect(c, window::WalkKind::kSkipping);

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
