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
// byte, which must write the same files. Some inputs run once more with a
// fault or a change of a data file planned, or while another run holds
// the directory's lock (fuzz_input.h). Every kernel the machine has also
// marks each block of the data files (as the input gives them) as the byte
// loop does.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "check/stop_bytes.h"
#include "fuzz_input.h"
#include "host/memory/memory_host.h"
#include "invariant.h"
#include "output_checks.h"
#include "program_run.h"
#include "reference_model.h"
#include "window/window.h"

namespace korvald::fuzz {
namespace {

// The rules every kernel is checked on, block by block.
constexpr check::StopRule kRules[] = {check::StopRule::kScan, check::StopRule::kScanFirstLine,
                                      check::StopRule::kHarvest};

// The bytes the model acts on are bytes the kernels may stop at: LF, CR,
// "~", "R", 0xFF, « and » for the scan, "R" for the harvest.
void CheckStopBytesCoverTheModel() {
  for (const check::StopRule rule : {check::StopRule::kScan, check::StopRule::kScanFirstLine}) {
    for (const std::uint8_t b :
         std::array<std::uint8_t, 7>{0x0A, 0x0D, 0x7E, 0x52, 0xFF, 0xAE, 0xAF}) {
      if (!check::IsStopByte(rule, b)) Fail("a byte the scan acts on is no stop byte");
    }
  }
  if (!check::IsStopByte(check::StopRule::kHarvest, 'R'))
    Fail("\"R\" is no stop byte of the harvest");
}

struct Block {
  alignas(64) std::array<std::uint8_t,
                         window::kGuardSize + window::kBlockSize + window::kGuardSize> storage{};
  std::uint8_t* bytes() { return storage.data() + window::kGuardSize; }
};

// The stops kernel `k` finds in one stretch of the `size` bytes at `data`,
// copied into a block whose room holds zeros, or with `foreignRoom` the
// block's own last bytes before it and its first after it, as other
// blocks' bytes would lie there: a finder may read the room, and its
// answers must not depend on what the room holds.
std::int32_t Stops(check::StopKernel k, check::StopRule rule, const std::uint8_t* data,
                   std::int32_t size, std::int32_t from, std::int32_t to, std::uint16_t* out,
                   bool foreignRoom) {
  static Block block;
  block.storage.fill(0);
  const auto n = static_cast<std::size_t>(size);
  std::memcpy(block.bytes(), data, n);
  if (foreignRoom) {
    constexpr auto kRoom = static_cast<std::size_t>(window::kGuardSize);
    const std::size_t edge = n < kRoom ? n : kRoom;
    std::memcpy(block.bytes() - edge, data + n - edge, edge);
    std::memcpy(block.bytes() + n, data, edge);
  }
  return check::FindStopsWith(k, rule, block.bytes(), size, from, to, out);
}

// Each block of `bytes`, in the stretches a walk asks for, marked alike by
// every kernel of kKernels the machine has.
void CheckKernelsAgree(const Bytes& bytes) {
  static std::array<std::uint16_t, window::kBlockSize> first;
  static std::array<std::uint16_t, window::kBlockSize> other;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t at = 0; at < bytes.size(); at += window::kBlockSize) {
    const auto size = static_cast<std::int32_t>(
        bytes.size() - at < window::kBlockSize ? bytes.size() - at : window::kBlockSize);
    const std::int32_t half = size == window::kBlockSize ? window::kHalfBlock : size;
    for (const check::StopRule rule : kRules) {
      for (const auto& [from, to] : {std::pair{1, half}, std::pair{half + 1, size}}) {
        if (from > to) continue;
        const std::int32_t n =
            Stops(kKernels[0], rule, data + at, size, from, to, first.data(), false);
        for (const check::StopKernel k : kKernels) {
          if (!check::StopKernelAvailable(k)) continue;
          const std::int32_t m = Stops(k, rule, data + at, size, from, to, other.data(), true);
          if (m != n || !std::equal(first.begin(), first.begin() + n, other.begin())) {
            Fail("a kernel marks other stops than the byte loop");
          }
        }
      }
    }
  }
}

void UseKernelOf(const Case& c) {
  check::UseStopKernel(c.chosenKernel ? check::ChooseStopKernel() : c.kernel);
}

// A data file changed between the passes: the report is the complete
// run's, and KORVALD.DBL the harvest of the bytes the harvest then reads,
// with the numbers the scan counted.
void CheckChangedRun(const Case& c, const FaultedRun& run, const Outputs& complete) {
  if (run.failed || run.status != 0) Fail("a run with a file changed between the passes failed");
  const Change& ch = c.change;
  const Bytes& old = c.files[ch.file].bytes;
  Case seen = c;  // the files as the scan read them
  using Kind = host::MemoryChangeKind;
  if (ch.kind == Kind::kRewrittenAtFirstRead) {
    // The scan reads as far as the size it saw at the open.
    seen.files[ch.file].bytes = ch.bytes.substr(0, old.size());
  }
  const std::vector<const DataFile*> scanned = ScannedFiles(seen);
  const Model counted = BuildModel(scanned, c.skipAscii255);
  const bool scannedIt = ch.file < scanned.size();
  const bool harvestOpens = scannedIt && counted.anyRepeat;
  // A scan reads nothing of an empty file, so nothing sets off the change.
  const bool applied = ch.atOpen == 1 ? scannedIt && !old.empty() : harvestOpens;
  if (host::MemoryChangeApplied() != applied) Fail("the change was made at another time");
  // The handle the harvest opened keeps a file replaced after its open.
  const bool harvestSeesIt = applied && ch.kind != Kind::kReplacedAfterOpen;
  std::vector<const Bytes*> harvested;
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    harvested.push_back(i == ch.file && harvestSeesIt ? &ch.bytes : &scanned[i]->bytes);
  }
  const Model m = BuildModel(scanned, c.skipAscii255, harvested);
  const bool reportExpected = ReportExpected(c, scanned);
  const Outputs& o = run.outputs;
  CheckReport(seen, scanned, m, reportExpected, o.hasReport ? &o.report : nullptr);
  if (ch.kind != Kind::kRewrittenAtFirstRead && !SameReport(complete, o)) {
    Fail("a change after the scan changed the report");
  }
  CheckDuplicates(scanned, m, o.hasDuplicates ? &o.duplicates : nullptr);
  // KORVALD.DBL gives others no more than the file the harvest read.
  constexpr host::AccessBits kOthers = 077;
  if (ch.kind == Kind::kReplacedBeforeOpen && harvestOpens &&
      (host::MemoryFileAccess(kDuplicatesName).value_or(0) & kOthers & ~kReplacementAccess) != 0) {
    Fail("KORVALD.DBL gives others more than a file whose records it holds");
  }
  std::vector<const Bytes*> now;
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    now.push_back(i == ch.file && applied ? &ch.bytes : &c.files[i].bytes);
  }
  CheckDirectory(c, now, reportExpected, m.anyRepeat, o);
  CheckVerdict(c, scanned, m, o.console);
}

void TestOneInput(const std::uint8_t* data, std::size_t size) {
  const Case c = Decode(data, size);
  for (const DataFile& f : c.files) CheckKernelsAgree(f.bytes.substr(0, f.bytes.size() - f.grown));

  // A kernel this machine lacks leaves the one in use.
  const check::StopKernel before = check::StopKernelInUse();
  UseKernelOf(c);
  const Outputs out = RunAndCollect(c, window::WalkKind::kSkipping);
  CheckNothingReadFromOutputs(c);
  check::UseStopKernel(before);

  const std::vector<const DataFile*> scanned = ScannedFiles(c);
  const Model m = BuildModel(scanned, c.skipAscii255);
  const bool reportExpected = ReportExpected(c, scanned);
  CheckReport(c, scanned, m, reportExpected, out.hasReport ? &out.report : nullptr);
  CheckDuplicates(scanned, m, out.hasDuplicates ? &out.duplicates : nullptr);
  std::vector<const Bytes*> unchanged;
  for (const DataFile& f : c.files) unchanged.push_back(&f.bytes);
  CheckDirectory(c, unchanged, reportExpected, m.anyRepeat, out);
  CheckVerdict(c, scanned, m, out.console);

  // Same report through the reference walk: the per-byte walk must write
  // the same report (clock lines aside) and the same duplicates file. A
  // file grown for the progress display only adds plain bytes, which the
  // per-byte walk would take at many times the cost of the rest of the
  // input: that run is checked against the model alone.
  if (!c.progress) {
    const Outputs reference = RunAndCollect(c, window::WalkKind::kEveryByte);
    CheckNothingReadFromOutputs(c);
    CheckSameOutputs(reference, out);
  }

  if (c.faulted) {
    UseKernelOf(c);
    const FaultedRun run = RunWithFault(c);
    check::UseStopKernel(before);
    CheckNothingReadFromOutputs(c);
    if (c.changed) {
      CheckChangedRun(c, run, out);
    } else {
      CheckFailureStop(c, run, out);
    }
  }
  if (c.lockHeld) {
    const FaultedRun run = RunWhileLocked(c);
    CheckNothingReadFromOutputs(c);
    CheckLockedOut(c, run, out);
  }
  // Frees the files, so the input allocated no more than it freed: libFuzzer
  // would otherwise suspect a leak and run it again to look for one.
  host::ResetMemoryHost();
}

}  // namespace
}  // namespace korvald::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  korvald::fuzz::CheckStopBytesCoverTheModel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvald::fuzz::TestOneInput(data, size);
  return 0;
}
