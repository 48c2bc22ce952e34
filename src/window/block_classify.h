// Finding, a vector at a time, the few bytes of a block a walk has to stop
// at.
//
// Most bytes of a data file can set off nothing: the scan acts only on LF,
// CR, "~", "R", «, » and 0xFF, and even those mostly stand where they
// belong (a CR between · and LF, an "R" inside a word). The classifier
// marks every position whose byte might make the walk's action do
// something, judged from the byte and its two neighbours, so the walk can
// pass over the rest. Marking too much only costs time; marking too little
// would change the outcome, so each rule below errs on the side of marking.
//
// For a position with byte c, the byte a before it and the byte n after it:
//
//   scan:    c = LF and a != CR
//            c = CR and not (a = · and n = LF)      (kScanFirstLine: every CR)
//            c is "~", 0x7F, 0xFE or 0xFF
//            c = "R" and (a = "#" or n = "#")
//            c is « or » and (a = ":" or n = ·)
//   harvest: c = "R" and n = "#"
//
// (The scan's "R" needs only n = "#", its « only a = ":", its » only
// n = ·, and of the "~" group only "~" and 0xFF act, the latter only
// when that check is on; the extra cases are rare and let the vector
// kernels test each group alike.)
//
// At the edges of a block the neighbour lies in another block, which the
// classifier does not look at. Before the first byte the window keeps a
// ":", which marks a first LF, CR or « whatever the previous block ended
// with. The last byte is marked when some byte after it would mark it.
//
// There are three kernels that give the same answers: a plain byte loop
// that builds everywhere, SSE2 (16 bytes at a time, every x86-64) and
// AVX2 (32 bytes at a time, chosen when the processor has it).
#pragma once

#include <cstdint>

namespace korvald::window {

enum class Look : std::uint8_t {
  kScan,           // bytes the anomaly scan might act on
  kScanFirstLine,  // the same and every CR: the first one ends the file's first line
  kHarvest,        // where a record-number field might start
};

enum class Kernel : std::uint8_t { kScalar, kSse2, kAvx2 };

// The byte the window keeps just before a block's bytes.
inline constexpr std::uint8_t kGuardBefore = ':';

// The bytes the rules above can mark at all, whatever their neighbours.
constexpr bool MayActOn(Look look, std::uint8_t c) {
  if (look == Look::kHarvest) return c == 'R';
  switch (c) {
    case 0x0A:
    case 0x0D:
    case 0x7E:
    case 0x7F:
    case 0xFE:
    case 0xFF:
    case 'R':
    case 0xAE:
    case 0xAF:
      return true;
    default:
      return false;
  }
}

// The rule above for one position, as the scalar kernel applies it.
constexpr bool MayAct(Look look, std::uint8_t a, std::uint8_t c, std::uint8_t n) {
  if (look == Look::kHarvest) return c == 'R' && n == '#';
  switch (c) {
    case 0x0A:
      return a != 0x0D;
    case 0x0D:
      return look == Look::kScanFirstLine || a != 0xFA || n != 0x0A;
    case 0x7E:
    case 0x7F:
    case 0xFE:
    case 0xFF:
      return true;
    case 'R':
      return a == '#' || n == '#';
    case 0xAE:
    case 0xAF:
      return a == ':' || n == 0xFA;
    default:
      return false;
  }
}

// The rule for a block's last byte: "#" and · between them stand for every
// next byte that could make it count.
constexpr bool MayActAtEnd(Look look, std::uint8_t a, std::uint8_t c) {
  return MayAct(look, a, c, '#') || MayAct(look, a, c, 0xFA);
}

bool KernelAvailable(Kernel k);

// The kernel every walk uses from now on; the default is the widest one
// the processor has. Asking for one that is not available keeps the
// current choice and returns false.
bool UseKernel(Kernel k);
Kernel KernelInUse();

// Stores in `out`, in increasing order, the 1-based positions from `from`
// to `to` of the block of `size` bytes starting at `bytes` that the rules
// mark, and returns how many there are. `from` - 1 is a multiple of 64;
// `to` is a multiple of 64 or `size`. Reads bytes[-1] up to bytes[`to`
// rounded up to 64]: the guard before the block and, after a short block,
// bytes that must not be marked (the window zeroes them).
std::int32_t MarkPositions(const std::uint8_t* bytes, std::int32_t size, std::int32_t from,
                           std::int32_t to, Look look, std::uint16_t* out);

// The same with a given kernel, which must be available.
std::int32_t MarkPositionsWith(Kernel k, const std::uint8_t* bytes, std::int32_t size,
                               std::int32_t from, std::int32_t to, Look look, std::uint16_t* out);

}  // namespace korvald::window
