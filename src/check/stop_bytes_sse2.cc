// SSE2, which every x86-64 processor has: 16 bytes at a time, four vectors
// to a chunk.
#include <emmintrin.h>

#include <bit>
#include <cstdint>

#include "check/stop_bytes_kernels.h"

namespace korvald::check {
namespace {

using namespace common;  // the byte names

// The rules worked out for every lane at once, with c the vector at a
// position, a the one a byte before and n the one a byte after.

// « and » are the bytes that OR this turns into ».
constexpr std::uint8_t kBracketBit = kCodeOpen ^ kCodeClose;
static_assert((kCodeOpen | kBracketBit) == kCodeClose);

inline __m128i Splat(std::uint8_t k) { return _mm_set1_epi8(static_cast<char>(k)); }
inline __m128i Load(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
inline __m128i Is(__m128i v, std::uint8_t k) { return _mm_cmpeq_epi8(v, Splat(k)); }

template <bool kFirstLine>
inline __m128i ScanMarks(const std::uint8_t* at) {
  const __m128i c = Load(at);
  const __m128i n = Load(at + 1);
  const __m128i a = Load(at - 1);
  const __m128i cr = Is(c, kCarriageReturn);
  const __m128i strayLf = _mm_andnot_si128(Is(a, kCarriageReturn), Is(c, kLineFeed));
  const __m128i oddCr =
      kFirstLine ? cr : _mm_andnot_si128(_mm_and_si128(Is(a, kFieldEnd), Is(n, kLineFeed)), cr);
  const __m128i mark = Is(_mm_or_si128(c, Splat(kMarkGroupBits)), kAscii255);
  const __m128i field =
      _mm_and_si128(Is(c, kRecordMarker), _mm_or_si128(Is(a, kNumberSign), Is(n, kNumberSign)));
  const __m128i bracket = _mm_and_si128(Is(_mm_or_si128(c, Splat(kBracketBit)), kCodeClose),
                                        _mm_or_si128(Is(a, kColon), Is(n, kFieldEnd)));
  return _mm_or_si128(_mm_or_si128(strayLf, oddCr),
                      _mm_or_si128(mark, _mm_or_si128(field, bracket)));
}

inline __m128i HarvestMarks(const std::uint8_t* at) {
  return _mm_and_si128(Is(Load(at), kRecordMarker), Is(Load(at + 1), kNumberSign));
}

inline std::uint64_t Bits(__m128i v) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(v)));
}

// Appends the positions of the bits set in `bits`, bit 0 being the byte at
// index `base` (position base + 1).
inline std::int32_t AppendMarked(std::uint64_t bits, std::int32_t base, std::uint16_t* out,
                                 std::int32_t count) {
  while (bits != 0) {
    out[count++] = static_cast<std::uint16_t>(base + 1 + std::countr_zero(bits));
    bits &= bits - 1;
  }
  return count;
}

// The chunk loop of both rules: `marks(at, m)` fills the four vectors of
// the chunk at `at`, or returns false when a quick look finds none.
template <typename ChunkMarks>
inline std::int32_t MarkChunks(const std::uint8_t* bytes, std::int32_t from, std::int32_t to,
                               std::uint16_t* out, ChunkMarks marks) {
  std::int32_t count = 0;
  for (std::int32_t base = from - 1; base < to; base += kKernelChunk) {
    __m128i m[4];
    if (!marks(bytes + base, m)) continue;
    // Most chunks hold nothing to stop at: one test for all four.
    const __m128i any = _mm_or_si128(_mm_or_si128(m[0], m[1]), _mm_or_si128(m[2], m[3]));
    if (_mm_movemask_epi8(any) == 0) continue;
    const std::uint64_t bits = Bits(m[0]) | Bits(m[1]) << 16 | Bits(m[2]) << 32 | Bits(m[3]) << 48;
    count = AppendMarked(bits, base, out, count);
  }
  return count;
}

template <bool kFirstLine>
std::int32_t MarkScan(const std::uint8_t* bytes, std::int32_t from, std::int32_t to,
                      std::uint16_t* out) {
  return MarkChunks(bytes, from, to, out, [](const std::uint8_t* at, __m128i* m) {
    for (int i = 0; i < 4; ++i) m[i] = ScanMarks<kFirstLine>(at + 16 * i);
    return true;
  });
}

std::int32_t MarkHarvest(const std::uint8_t* bytes, std::int32_t from, std::int32_t to,
                         std::uint16_t* out) {
  return MarkChunks(bytes, from, to, out, [](const std::uint8_t* at, __m128i* m) {
    // "#" is rare and "R" common: look for the "#" alone first.
    const __m128i hash =
        _mm_or_si128(_mm_or_si128(Is(Load(at + 1), kNumberSign), Is(Load(at + 17), kNumberSign)),
                     _mm_or_si128(Is(Load(at + 33), kNumberSign), Is(Load(at + 49), kNumberSign)));
    if (_mm_movemask_epi8(hash) == 0) return false;
    for (int i = 0; i < 4; ++i) m[i] = HarvestMarks(at + 16 * i);
    return true;
  });
}

}  // namespace

extern const StopKernelMarkers kSse2Markers = {MarkScan<false>, MarkScan<true>, MarkHarvest};

}  // namespace korvald::check
