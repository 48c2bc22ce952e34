// The bytes a skipping walk must stop at, found a vector at a time.
//
// Most bytes of a data file can set off nothing: the scan acts only on LF,
// CR, "~", "R", «, » and 0xFF, and even those mostly stand where they
// belong (a CR between · and LF, an "R" inside a word). FindStops marks
// every position whose byte might make the scan's or the harvest's action
// do something, judged from the byte and its two neighbours, so the walk
// can pass over the rest. Marking too much only costs time; marking too
// little would change the outcome, so each rule errs on the side of
// marking.
//
// For a position with byte c, the byte a before it and the byte n after it:
//
//   kScan:    c = LF and a != CR                      (a stray LF)
//             c = CR and not (a = · and n = LF)
//             c is "~", 0x7F, 0xFE or 0xFF
//             c = "R" and (a = "#" or n = "#")
//             c is « or » and (a = ":" or n = ·)
//   kScanFirstLine: the same, and every CR (the first one ends the file's
//             first line, which the record-number placement test needs)
//   kHarvest: c = "R" and n = "#"
//
// (The scan's "R" needs only n = "#", its « only a = ":", its » only
// n = ·, and of the "~" group only "~" and 0xFF act, the latter only when
// that check is on; the extra cases are rare and let the vector kernels
// test each group alike.)
//
// Limits, for every kernel: a stretch is positions `from` to `to` of a
// block of `size` bytes, with `from` - 1 a multiple of 64 and `to` a
// multiple of 64 or `size`, and at most 4096 bytes. The kernels read the
// byte before the stretch and whole 64-byte chunks, up to 64 bytes past
// `to`, in place: the block lies where the read put it, among other
// blocks' bytes. FindStops writes nothing there; it drops what they mark
// past `to` and judges the block's first byte again as if kGuardBefore
// came before it, so the answers never depend on the bytes around the
// block. It cannot see the next block: the last byte of a block is marked
// whenever some next byte could make it count. No alignment is needed.
//
// Four kernels give the same answers: a byte loop over a 256-entry table
// that builds everywhere, SSE2 (16 bytes at a time, every x86-64), AVX2
// (32 at a time) and AVX-512BW (64 at a time); the widest the processor
// has is chosen at start. A whole run of the Release build over a 64 MiB
// database from bench/gen_database (seed 1) takes, in user-space
// instructions per input byte under callgrind (the kernel forced at start
// for the SSE2 and byte-loop figures): without repeated numbers 0.94 with
// AVX2, 2.79 with SSE2 and 8.64 with the byte loop; with 1% of the records
// repeating a number 0.96 with AVX2; with damage every ~50 bytes (the
// dense database) 9.93, 11.8 and 17.5, most of it the report. Callgrind
// runs no AVX-512: that kernel's loop is 26 instructions a 64-byte chunk
// against the AVX2 one's 42 (objdump -d), which puts the clean run at
// about 0.69. A clean 512 MiB run (warm cache, medians of 25 alternating
// runs on a loaded machine) took 0.97 of the AVX2 kernel's time with the
// AVX-512 one.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace korvald::check {

enum class StopRule : std::uint8_t { kScan, kScanFirstLine, kHarvest };

enum class StopKernel : std::uint8_t { kPortable, kSse2, kAvx2, kAvx512 };

// The byte a block's first byte is judged after: as a's value it marks a
// first LF, CR or « whatever the previous block ended with.
inline constexpr std::uint8_t kGuardBefore = common::kColon;

// The bytes the rules can mark at all, whatever their neighbours.
constexpr bool IsStopByte(StopRule rule, std::uint8_t c) {
  if (rule == StopRule::kHarvest) return c == common::kRecordMarker;
  switch (c) {
    case common::kLineFeed:
    case common::kCarriageReturn:
    case common::kTilde:
    case common::kDelete:
    case common::kBlackSquare:
    case common::kAscii255:
    case common::kRecordMarker:
    case common::kCodeOpen:
    case common::kCodeClose: return true;
    default: return false;
  }
}

// The rules above for one position, as the byte loop applies them.
constexpr bool IsStop(StopRule rule, std::uint8_t a, std::uint8_t c, std::uint8_t n) {
  if (rule == StopRule::kHarvest) return c == common::kRecordMarker && n == common::kNumberSign;
  switch (c) {
    case common::kLineFeed: return a != common::kCarriageReturn;
    case common::kCarriageReturn:
      return rule == StopRule::kScanFirstLine || a != common::kFieldEnd || n != common::kLineFeed;
    case common::kTilde:
    case common::kDelete:
    case common::kBlackSquare:
    case common::kAscii255: return true;
    case common::kRecordMarker: return a == common::kNumberSign || n == common::kNumberSign;
    case common::kCodeOpen:
    case common::kCodeClose: return a == common::kColon || n == common::kFieldEnd;
    default: return false;
  }
}

// The rule for a block's last byte: "#" and · between them stand for every
// next byte that could make it count.
constexpr bool IsStopAtBlockEnd(StopRule rule, std::uint8_t a, std::uint8_t c) {
  return IsStop(rule, a, c, common::kNumberSign) || IsStop(rule, a, c, common::kFieldEnd);
}

// The widest kernel the processor has.
StopKernel ChooseStopKernel();

bool StopKernelAvailable(StopKernel k);

// The kernel FindStops uses from now on, for the whole program; at start
// it is ChooseStopKernel's. Asking for one that is not available keeps the
// current choice and returns false.
bool UseStopKernel(StopKernel k);
StopKernel StopKernelInUse();

// Stores in `out`, in increasing order, the positions of the stretch `from`
// to `to` of the block of `size` bytes at `bytes` that `rule` marks, and
// returns how many there are (see the limits above). The 64 bytes before
// `bytes` and after its last byte must be readable.
std::int32_t FindStops(StopRule rule, const std::uint8_t* bytes, std::int32_t size,
                       std::int32_t from, std::int32_t to, std::uint16_t* out);

// The same with a given kernel, which must be available.
std::int32_t FindStopsWith(StopKernel k, StopRule rule, const std::uint8_t* bytes,
                           std::int32_t size, std::int32_t from, std::int32_t to,
                           std::uint16_t* out);

}  // namespace korvald::check
