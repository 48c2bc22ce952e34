// AVX-512BW: a whole 64-byte chunk in one vector. The only file built for
// AVX-512 (-mavx512f -mavx512bw); stop_bytes.cc calls it only on a
// processor that has it. It includes nothing but the intrinsics and the
// kernels' plain header, and keeps all its helpers to itself.
//
// Each compare gives a 64-bit mask, and a compare under a mask answers
// "this byte, and its neighbour is that one" in one instruction, so every
// rule costs a compare per byte it names. The neighbours are loaded a byte
// before and a byte after the chunk rather than worked out by shifting
// masks with a carry from chunk to chunk: one load each against a shift,
// a carry and a move out of the mask registers per neighbour class.
#include <immintrin.h>

#include "check/stop_bytes_kernels.h"

namespace korvald::check {
namespace {

using namespace common;  // the byte names

// "~" 0x7F 0xFE 0xFF are the bytes that OR this turns into 0xFF.
constexpr std::uint8_t kMarkGroupBits = kTilde ^ kAscii255;
static_assert((kDelete | kMarkGroupBits) == kAscii255 &&
              (kBlackSquare | kMarkGroupBits) == kAscii255);
// « and » are the bytes that OR this turns into ».
constexpr std::uint8_t kBracketBit = kCodeOpen ^ kCodeClose;
static_assert((kCodeOpen | kBracketBit) == kCodeClose);

inline __m512i Splat(std::uint8_t k) { return _mm512_set1_epi8(static_cast<char>(k)); }
inline __m512i Load(const std::uint8_t* at) { return _mm512_loadu_si512(at); }
inline __mmask64 Is(__m512i v, std::uint8_t k) { return _mm512_cmpeq_epi8_mask(v, Splat(k)); }
// The lanes of `among` where v is k.
inline __mmask64 IsAmong(__mmask64 among, __m512i v, std::uint8_t k) {
  return _mm512_mask_cmpeq_epi8_mask(among, v, Splat(k));
}

// The rules for the 64 bytes at `at`: c the bytes, a the bytes one before,
// n the bytes one after. The masks are combined in the mask registers
// (_k*_mask64), which leaves the general ones for the loop.
template <bool kFirstLine>
inline __mmask64 ScanMarks(const std::uint8_t* at) {
  const __m512i c = Load(at);
  const __m512i a = Load(at - 1);
  const __m512i n = Load(at + 1);
  const __mmask64 lf = Is(c, kLineFeed);
  const __mmask64 strayLf = _mm512_mask_cmpneq_epi8_mask(lf, a, Splat(kCarriageReturn));
  const __mmask64 cr = Is(c, kCarriageReturn);
  // A CR between · and LF is where it belongs; every other one is odd.
  const __mmask64 oddCr =
      kFirstLine ? cr : _kandn_mask64(IsAmong(IsAmong(cr, a, kFieldEnd), n, kLineFeed), cr);
  const __mmask64 mark = Is(_mm512_or_si512(c, Splat(kMarkGroupBits)), kAscii255);
  const __mmask64 r = Is(c, kRecordMarker);
  const __mmask64 field = _kor_mask64(IsAmong(r, a, kNumberSign), IsAmong(r, n, kNumberSign));
  const __mmask64 br = Is(_mm512_or_si512(c, Splat(kBracketBit)), kCodeClose);
  const __mmask64 bracket = _kor_mask64(IsAmong(br, a, kColon), IsAmong(br, n, kFieldEnd));
  return _kor_mask64(_kor_mask64(_kor_mask64(strayLf, oddCr), mark),
                     _kor_mask64(field, bracket));
}

inline __mmask64 HarvestMarks(const std::uint8_t* at) {
  return IsAmong(Is(Load(at), kRecordMarker), Load(at + 1), kNumberSign);
}

// Appends the positions of the bits set in `bits`, bit 0 being the byte at
// index `base` (position base + 1).
inline std::int32_t AppendMarked(std::uint64_t bits, std::int32_t base, std::uint16_t* out,
                                 std::int32_t count) {
  while (bits != 0) {
    out[count++] = static_cast<std::uint16_t>(base + 1 + __builtin_ctzll(bits));
    bits &= bits - 1;
  }
  return count;
}

template <typename ChunkMarks>
inline std::int32_t MarkChunks(const std::uint8_t* bytes, std::int32_t from, std::int32_t to,
                               std::uint16_t* out, ChunkMarks marks) {
  std::int32_t count = 0;
  for (std::int32_t base = from - 1; base < to; base += kKernelChunk) {
    const __mmask64 bits = marks(bytes + base);
    if (_kortestz_mask64_u8(bits, bits) == 0) count = AppendMarked(_cvtmask64_u64(bits), base, out, count);
  }
  return count;
}

template <bool kFirstLine>
std::int32_t MarkScan(const std::uint8_t* bytes, std::int32_t from, std::int32_t to,
                      std::uint16_t* out) {
  return MarkChunks(bytes, from, to, out, ScanMarks<kFirstLine>);
}

std::int32_t MarkHarvest(const std::uint8_t* bytes, std::int32_t from, std::int32_t to,
                         std::uint16_t* out) {
  return MarkChunks(bytes, from, to, out, HarvestMarks);
}

}  // namespace

extern const StopKernelMarkers kAvx512Markers = {MarkScan<false>, MarkScan<true>, MarkHarvest};

}  // namespace korvald::check
