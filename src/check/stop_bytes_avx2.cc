// AVX2: 32 bytes at a time, two vectors to a chunk. The only file built
// for AVX2 (-mavx2); stop_bytes.cc calls it only on a processor that has
// it. It includes nothing but the intrinsics and the kernels' plain
// header, and keeps all its helpers to itself.
#include <immintrin.h>

#include "check/stop_bytes_kernels.h"

namespace korvald::check {
namespace {

using namespace common;  // the byte names

inline __m256i Splat(std::uint8_t k) { return _mm256_set1_epi8(static_cast<char>(k)); }
inline __m256i Load(const std::uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
inline __m256i Is(__m256i v, std::uint8_t k) { return _mm256_cmpeq_epi8(v, Splat(k)); }

// A 16-entry table in both halves of the vector (the byte shuffle looks
// up within each half).
inline __m256i Broadcast(const NibbleTable& t) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.v)));
}

constexpr NibbleTable kKeyTable = KeyTable();
constexpr NibbleTable kBeforeTable =
    SlotTable({kCarriageReturn, kFieldEnd, kNumberSign, kColon, kColon}, 0);
constexpr NibbleTable kAfterTable =
    SlotTable({kAllOnes, kLineFeed, kNumberSign, kFieldEnd, kFieldEnd}, 0);
constexpr NibbleTable kAfterOrTable = SlotTable({kAllOnes, 0, 0, 0, 0}, 0);
constexpr NibbleTable kFlipTable = SlotTable({kAllOnes, kAllOnes, 0, 0, 0}, 0);

// For "R", « and » either neighbour marks the byte; for LF and CR (the
// flipped ones) the neighbours present clear it: CR needs both, and LF's
// after-test is made to hold always by ORing all ones into n.
struct Tables {
  __m256i key, before, after, afterOr, flip;
};

inline Tables ScanTables() {
  return {Broadcast(kKeyTable), Broadcast(kBeforeTable), Broadcast(kAfterTable),
          Broadcast(kAfterOrTable), Broadcast(kFlipTable)};
}

template <bool kFirstLine>
inline __m256i ScanMarks(const std::uint8_t* at, const Tables& t) {
  const __m256i c = Load(at);
  const __m256i n = Load(at + 1);
  const __m256i a = Load(at - 1);
  const __m256i slot = _mm256_and_si256(c, Splat(kLowNibble));
  const __m256i listed = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(t.key, slot), c);
  const __m256i beforeHit = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(t.before, slot), a);
  const __m256i afterHit = _mm256_cmpeq_epi8(
      _mm256_shuffle_epi8(t.after, slot), _mm256_or_si256(n, _mm256_shuffle_epi8(t.afterOr, slot)));
  const __m256i flip = _mm256_shuffle_epi8(t.flip, slot);
  __m256i marked = _mm256_and_si256(
      listed, _mm256_or_si256(_mm256_xor_si256(beforeHit, flip), _mm256_xor_si256(afterHit, flip)));
  if constexpr (kFirstLine) marked = _mm256_or_si256(marked, Is(c, kCarriageReturn));
  const __m256i mark = Is(_mm256_or_si256(c, Splat(kMarkGroupBits)), kAscii255);
  return _mm256_or_si256(marked, mark);
}

inline __m256i HarvestMarks(const std::uint8_t* at) {
  return _mm256_and_si256(Is(Load(at), kRecordMarker), Is(Load(at + 1), kNumberSign));
}

inline std::uint64_t Bits(__m256i v) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v)));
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

// The chunk loop of both rules: `marks(at, m)` fills the two vectors of
// the chunk at `at`, or returns false when a quick look finds none.
template <typename ChunkMarks>
inline std::int32_t MarkChunks(const std::uint8_t* bytes, std::int32_t from, std::int32_t to,
                               std::uint16_t* out, ChunkMarks marks) {
  std::int32_t count = 0;
  for (std::int32_t base = from - 1; base < to; base += kKernelChunk) {
    __m256i m[2];
    if (!marks(bytes + base, m)) continue;
    const __m256i any = _mm256_or_si256(m[0], m[1]);
    if (_mm256_testz_si256(any, any)) continue;
    count = AppendMarked(Bits(m[0]) | Bits(m[1]) << 32, base, out, count);
  }
  return count;
}

template <bool kFirstLine>
std::int32_t MarkScan(const std::uint8_t* bytes, std::int32_t from, std::int32_t to,
                      std::uint16_t* out) {
  const Tables tables = ScanTables();
  return MarkChunks(bytes, from, to, out, [&tables](const std::uint8_t* at, __m256i* m) {
    m[0] = ScanMarks<kFirstLine>(at, tables);
    m[1] = ScanMarks<kFirstLine>(at + 32, tables);
    return true;
  });
}

std::int32_t MarkHarvest(const std::uint8_t* bytes, std::int32_t from, std::int32_t to,
                         std::uint16_t* out) {
  return MarkChunks(bytes, from, to, out, [](const std::uint8_t* at, __m256i* m) {
    // "#" is rare and "R" common: look for the "#" alone first.
    const __m256i hash =
        _mm256_or_si256(Is(Load(at + 1), kNumberSign), Is(Load(at + 33), kNumberSign));
    if (_mm256_testz_si256(hash, hash)) return false;
    m[0] = HarvestMarks(at);
    m[1] = HarvestMarks(at + 32);
    return true;
  });
}

}  // namespace

extern const StopKernelMarkers kAvx2Markers = {MarkScan<false>, MarkScan<true>, MarkHarvest};

}  // namespace korvald::check
