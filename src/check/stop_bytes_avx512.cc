// AVX-512BW: a whole 64-byte chunk in one vector. The only file built for
// AVX-512 (-mavx512f -mavx512bw); stop_bytes.cc calls it only on a
// processor that has it. It includes nothing but the intrinsics and the
// kernels' plain header, and keeps all its helpers to itself.
//
// It works as the AVX2 kernel does (a byte shuffle by the low four bits
// gives, lane by lane, the byte a rule names before and after), but with
// differences instead of compares: a lane is zero where the bytes agree,
// vpminub and vpternlog combine them, and only four tests at the end make
// masks. On the processor it was measured on, compares into mask
// registers go at about one a cycle: a kernel with a compare for every
// byte a rule names (17 a chunk, the neighbours loaded a byte before and
// after) and one with eight class masks shifted by one with the carry
// from the chunk before both took 1.2 times the AVX2 kernel's time for
// the whole run; this one takes about as long as the AVX2 kernel or less.
#include <immintrin.h>

#include <cstddef>

#include "check/stop_bytes_kernels.h"

namespace korvald::check {
namespace {

using namespace common;  // the byte names

inline __m512i Splat(std::uint8_t k) { return _mm512_set1_epi8(static_cast<char>(k)); }
inline __m512i Load(const std::uint8_t* at) { return _mm512_loadu_si512(at); }
inline __mmask64 Is(__m512i v, std::uint8_t k) { return _mm512_cmpeq_epi8_mask(v, Splat(k)); }

// A 16-entry table indexed by the low four bits of a byte, the same in
// each quarter of the vector (the byte shuffle looks up within each), made
// at compile time.
struct alignas(64) TableBytes {
  std::uint8_t v[64];
};

consteval TableBytes Quarters(const NibbleTable& t) {
  TableBytes q{};
  for (std::size_t i = 0; i < sizeof q.v; ++i) q.v[i] = t.v[i % 16];
  return q;
}

// For "R", « and » either neighbour marks the byte; for LF and CR (the
// flipped ones) a neighbour that is not there marks it: CR needs both, and
// LF's after-test is masked out so that only the byte before counts.
constexpr TableBytes kKeyTable = Quarters(KeyTable());
constexpr TableBytes kBeforeTable =
    Quarters(SlotTable({kCarriageReturn, kFieldEnd, kNumberSign, kColon, kColon}, 0));
constexpr TableBytes kAfterTable =
    Quarters(SlotTable({0, kLineFeed, kNumberSign, kFieldEnd, kFieldEnd}, 0));
constexpr TableBytes kAfterMaskTable =
    Quarters(SlotTable({0, kAllOnes, kAllOnes, kAllOnes, kAllOnes}, 0));
constexpr TableBytes kFlipTable = Quarters(SlotTable({kAllOnes, kAllOnes, 0, 0, 0}, 0));

struct Tables {
  __m512i key, before, after, afterMask, flip;
};

inline __m512i Load(const TableBytes& t) { return _mm512_load_si512(t.v); }

inline Tables ScanTables() {
  return {Load(kKeyTable), Load(kBeforeTable), Load(kAfterTable), Load(kAfterMaskTable),
          Load(kFlipTable)};
}

// vpternlog's truth tables over (x, y, z), x the first operand: x stands
// for 0xF0, y for 0xCC and z for 0xAA.
constexpr int kOr3 = 0xFE;          // x | y | z
constexpr int kXorAnd = 0x28;       // (x ^ y) & z
constexpr int kOrNotSecond = 0xF3;  // x | ~y

template <bool kFirstLine>
inline __mmask64 ScanMarks(const std::uint8_t* at, const Tables& t) {
  const __m512i c = Load(at);
  const __m512i a = Load(at - 1);
  const __m512i n = Load(at + 1);
  const __m512i slot = _mm512_and_si512(c, Splat(kLowNibble));
  // Zero where c is its slot's byte, where a is the byte its rule names
  // before, where n is the one it names after (and always for LF).
  const __m512i dk = _mm512_xor_si512(_mm512_shuffle_epi8(t.key, slot), c);
  const __m512i db = _mm512_xor_si512(_mm512_shuffle_epi8(t.before, slot), a);
  const __m512i da = _mm512_ternarylogic_epi32(_mm512_shuffle_epi8(t.after, slot), n,
                                               _mm512_shuffle_epi8(t.afterMask, slot), kXorAnd);
  const __m512i flip = _mm512_shuffle_epi8(t.flip, slot);
  // "R", « and »: either neighbour marks the byte.
  const __mmask64 either = _mm512_testn_epi8_mask(
      _mm512_ternarylogic_epi32(_mm512_min_epu8(db, da), dk, flip, kOr3), Splat(kAllOnes));
  // LF and CR: a neighbour not present marks it.
  const __mmask64 flipped = _mm512_testn_epi8_mask(
      _mm512_ternarylogic_epi32(dk, flip, flip, kOrNotSecond), Splat(kAllOnes));
  const __mmask64 missing =
      _mm512_mask_test_epi8_mask(flipped, _mm512_or_si512(db, da), Splat(kAllOnes));
  __mmask64 marked = _kor_mask64(either, missing);
  if constexpr (kFirstLine) marked = _kor_mask64(marked, Is(c, kCarriageReturn));
  return _kor_mask64(marked, Is(_mm512_or_si512(c, Splat(kMarkGroupBits)), kAscii255));
}

inline __mmask64 HarvestMarks(const std::uint8_t* at) {
  return _mm512_mask_cmpeq_epi8_mask(Is(Load(at), kRecordMarker), Load(at + 1), Splat(kNumberSign));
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
    if (_kortestz_mask64_u8(bits, bits) == 0) {
      count = AppendMarked(_cvtmask64_u64(bits), base, out, count);
    }
  }
  return count;
}

template <bool kFirstLine>
std::int32_t MarkScan(const std::uint8_t* bytes, std::int32_t from, std::int32_t to,
                      std::uint16_t* out) {
  const Tables tables = ScanTables();
  return MarkChunks(bytes, from, to, out, [&tables](const std::uint8_t* at) {
    return ScanMarks<kFirstLine>(at, tables);
  });
}

std::int32_t MarkHarvest(const std::uint8_t* bytes, std::int32_t from, std::int32_t to,
                         std::uint16_t* out) {
  return MarkChunks(bytes, from, to, out, HarvestMarks);
}

}  // namespace

extern const StopKernelMarkers kAvx512Markers = {MarkScan<false>, MarkScan<true>, MarkHarvest};

}  // namespace korvald::check
