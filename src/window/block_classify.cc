#include "window/block_classify.h"

#include <array>
#include <bit>
#include <cstddef>

#if defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define KORVALD_X86_KERNELS 1
#include <immintrin.h>
#else
#define KORVALD_X86_KERNELS 0
#endif

namespace korvald::window {
namespace {

constexpr std::int32_t kChunk = 64;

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

// For each byte value, whether some neighbours could make MayAct mark it:
// one lookup passes over most bytes without working out the rule.
template <Look kLook>
constexpr std::array<bool, 256> kMayActOn = [] {
  std::array<bool, 256> on{};
  for (int c = 0; c < 256; ++c)
    on[static_cast<std::size_t>(c)] = MayActOn(kLook, static_cast<std::uint8_t>(c));
  return on;
}();

template <Look kLook>
std::int32_t MarkScalar(const std::uint8_t* bytes, std::int32_t from, std::int32_t to,
                        std::uint16_t* out) {
  std::int32_t count = 0;
  for (std::int32_t q = from; q <= to; ++q) {
    if (kMayActOn<kLook>[bytes[q - 1]] && MayAct(kLook, bytes[q - 2], bytes[q - 1], bytes[q])) {
      out[count++] = static_cast<std::uint16_t>(q);
    }
  }
  return count;
}

#if KORVALD_X86_KERNELS

// The vector kernels work out the rules for every lane at once, with c the
// vector at a position, a the one a byte before and n the one a byte after.
// "~" 0x7F 0xFE 0xFF are the bytes that OR 0x81 turns into 0xFF.

inline __m128i Splat16(std::uint8_t k) { return _mm_set1_epi8(static_cast<char>(k)); }
inline __m128i Load16(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
inline __m128i Is16(__m128i v, std::uint8_t k) { return _mm_cmpeq_epi8(v, Splat16(k)); }

template <Look kLook>
inline __m128i Marks16(const std::uint8_t* at) {
  const __m128i c = Load16(at);
  const __m128i n = Load16(at + 1);
  if constexpr (kLook == Look::kHarvest) return _mm_and_si128(Is16(c, 'R'), Is16(n, '#'));
  const __m128i a = Load16(at - 1);
  const __m128i cr = Is16(c, 0x0D);
  const __m128i strayLf = _mm_andnot_si128(Is16(a, 0x0D), Is16(c, 0x0A));
  const __m128i oddCr = kLook == Look::kScanFirstLine
                            ? cr
                            : _mm_andnot_si128(_mm_and_si128(Is16(a, 0xFA), Is16(n, 0x0A)), cr);
  const __m128i mark = Is16(_mm_or_si128(c, Splat16(0x81)), 0xFF);
  const __m128i field = _mm_and_si128(Is16(c, 'R'), _mm_or_si128(Is16(a, '#'), Is16(n, '#')));
  // « and » are the bytes that OR 0x01 turns into ».
  const __m128i bracket = _mm_and_si128(Is16(_mm_or_si128(c, Splat16(0x01)), 0xAF),
                                        _mm_or_si128(Is16(a, ':'), Is16(n, 0xFA)));
  return _mm_or_si128(_mm_or_si128(strayLf, oddCr),
                      _mm_or_si128(mark, _mm_or_si128(field, bracket)));
}

inline std::uint64_t Bits16(__m128i v) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(v)));
}

template <Look kLook>
std::int32_t MarkSse2(const std::uint8_t* bytes, std::int32_t from, std::int32_t to,
                      std::uint16_t* out) {
  std::int32_t count = 0;
  for (std::int32_t base = from - 1; base < to; base += kChunk) {
    const std::uint8_t* at = bytes + base;
    if constexpr (kLook == Look::kHarvest) {
      // "#" is rare and "R" common: look for the "#" alone first.
      const __m128i hash =
          _mm_or_si128(_mm_or_si128(Is16(Load16(at + 1), '#'), Is16(Load16(at + 17), '#')),
                       _mm_or_si128(Is16(Load16(at + 33), '#'), Is16(Load16(at + 49), '#')));
      if (_mm_movemask_epi8(hash) == 0) continue;
    }
    const __m128i m0 = Marks16<kLook>(at);
    const __m128i m1 = Marks16<kLook>(at + 16);
    const __m128i m2 = Marks16<kLook>(at + 32);
    const __m128i m3 = Marks16<kLook>(at + 48);
    // Most chunks hold nothing to stop at: one test for all four.
    const __m128i any = _mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3));
    if (_mm_movemask_epi8(any) == 0) continue;
    const std::uint64_t bits = Bits16(m0) | Bits16(m1) << 16 | Bits16(m2) << 32 | Bits16(m3) << 48;
    count = AppendMarked(bits, base, out, count);
  }
  return count;
}

#define KORVALD_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

KORVALD_AVX2 __m256i Splat32(std::uint8_t k) { return _mm256_set1_epi8(static_cast<char>(k)); }
KORVALD_AVX2 __m256i Load32(const std::uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
KORVALD_AVX2 __m256i Is32(__m256i v, std::uint8_t k) { return _mm256_cmpeq_epi8(v, Splat32(k)); }

// A 16-entry table indexed by the low four bits of a byte, the same in
// both halves of the vector (the byte shuffle looks up within each half).
// Slots not given hold `other`.
struct Slots {
  std::uint8_t lf, cr, r, open, close;  // slots A, D, 2, E, F
};

KORVALD_AVX2 __m256i Table32(Slots s, std::uint8_t other) {
  alignas(16) std::uint8_t t[16];
  for (std::uint8_t& b : t) b = other;
  t[0xA] = s.lf;
  t[0xD] = s.cr;
  t[0x2] = s.r;
  t[0xE] = s.open;
  t[0xF] = s.close;
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

KORVALD_AVX2 __m256i KeyTable32() {
  alignas(16) std::uint8_t t[16];
  // A byte whose low four bits are not its slot's never matches there.
  for (std::uint8_t i = 0; i < 16; ++i) t[i] = static_cast<std::uint8_t>(i ^ 1u);
  t[0xA] = 0x0A;
  t[0xD] = 0x0D;
  t[0x2] = 'R';
  t[0xE] = 0xAE;
  t[0xF] = 0xAF;
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

// LF, CR, "R", « and » have different low four bits (A, D, 2, E, F), so a
// shuffle by those bits tells whether c is one of them, and more shuffles
// give, lane by lane, the byte before and the byte after that settle its
// rule. For "R", « and » either neighbour marks the byte; for LF and CR
// (the flipped ones) the neighbours present clear it: CR needs both, and
// LF's after-test is made to hold always by ORing 0xFF into n.
struct Avx2Tables {
  __m256i key, before, after, afterOr, flip;
};

KORVALD_AVX2 Avx2Tables ScanTables() {
  return {KeyTable32(), Table32({0x0D, 0xFA, '#', ':', ':'}, 0),
          Table32({0xFF, 0x0A, '#', 0xFA, 0xFA}, 0), Table32({0xFF, 0, 0, 0, 0}, 0),
          Table32({0xFF, 0xFF, 0, 0, 0}, 0)};
}

template <Look kLook>
KORVALD_AVX2 __m256i Marks32(const std::uint8_t* at, const Avx2Tables& t) {
  const __m256i c = Load32(at);
  const __m256i n = Load32(at + 1);
  if constexpr (kLook == Look::kHarvest) return _mm256_and_si256(Is32(c, 'R'), Is32(n, '#'));
  const __m256i a = Load32(at - 1);
  const __m256i slot = _mm256_and_si256(c, Splat32(0x0F));
  const __m256i listed = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(t.key, slot), c);
  const __m256i beforeHit = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(t.before, slot), a);
  const __m256i afterHit = _mm256_cmpeq_epi8(
      _mm256_shuffle_epi8(t.after, slot), _mm256_or_si256(n, _mm256_shuffle_epi8(t.afterOr, slot)));
  const __m256i flip = _mm256_shuffle_epi8(t.flip, slot);
  __m256i marked = _mm256_and_si256(
      listed, _mm256_or_si256(_mm256_xor_si256(beforeHit, flip), _mm256_xor_si256(afterHit, flip)));
  if constexpr (kLook == Look::kScanFirstLine) marked = _mm256_or_si256(marked, Is32(c, 0x0D));
  const __m256i mark = Is32(_mm256_or_si256(c, Splat32(0x81)), 0xFF);
  return _mm256_or_si256(marked, mark);
}

KORVALD_AVX2 std::uint64_t Bits32(__m256i v) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v)));
}

template <Look kLook>
[[gnu::target("avx2")]] std::int32_t MarkAvx2(const std::uint8_t* bytes, std::int32_t from,
                                              std::int32_t to, std::uint16_t* out) {
  const Avx2Tables tables = ScanTables();
  std::int32_t count = 0;
  for (std::int32_t base = from - 1; base < to; base += kChunk) {
    const std::uint8_t* at = bytes + base;
    if constexpr (kLook == Look::kHarvest) {
      // "#" is rare and "R" common: look for the "#" alone first.
      const __m256i hash = _mm256_or_si256(Is32(Load32(at + 1), '#'), Is32(Load32(at + 33), '#'));
      if (_mm256_testz_si256(hash, hash)) continue;
    }
    const __m256i low = Marks32<kLook>(at, tables);
    const __m256i high = Marks32<kLook>(at + 32, tables);
    const __m256i any = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(any, any)) continue;
    count = AppendMarked(Bits32(low) | Bits32(high) << 32, base, out, count);
  }
  return count;
}

#undef KORVALD_AVX2

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

#endif  // KORVALD_X86_KERNELS

using MarkFn = std::int32_t (*)(const std::uint8_t*, std::int32_t, std::int32_t, std::uint16_t*);

// The kernel for each Kernel (row) and Look (column), in enum order.
#if KORVALD_X86_KERNELS
constexpr MarkFn kMarkers[3][3] = {
    {MarkScalar<Look::kScan>, MarkScalar<Look::kScanFirstLine>, MarkScalar<Look::kHarvest>},
    {MarkSse2<Look::kScan>, MarkSse2<Look::kScanFirstLine>, MarkSse2<Look::kHarvest>},
    {MarkAvx2<Look::kScan>, MarkAvx2<Look::kScanFirstLine>, MarkAvx2<Look::kHarvest>},
};
#else
// Only the byte loop here; KernelAvailable keeps the other rows unused.
constexpr MarkFn kScalarRow[3] = {MarkScalar<Look::kScan>, MarkScalar<Look::kScanFirstLine>,
                                  MarkScalar<Look::kHarvest>};
constexpr const MarkFn* kMarkers[3] = {kScalarRow, kScalarRow, kScalarRow};
#endif

Kernel Widest() {
#if KORVALD_X86_KERNELS
  return HasAvx2() ? Kernel::kAvx2 : Kernel::kSse2;
#else
  return Kernel::kScalar;
#endif
}

// Picked once at start; __builtin_cpu_init makes that safe whatever order
// the constructors run in.
Kernel chosen = Widest();

}  // namespace

bool KernelAvailable(Kernel k) {
  switch (k) {
    case Kernel::kScalar:
      return true;
#if KORVALD_X86_KERNELS
    case Kernel::kSse2:
      return true;
    case Kernel::kAvx2:
      return HasAvx2();
#endif
    default:
      return false;
  }
}

bool UseKernel(Kernel k) {
  if (!KernelAvailable(k)) return false;
  chosen = k;
  return true;
}

Kernel KernelInUse() { return chosen; }

std::int32_t MarkPositionsWith(Kernel k, const std::uint8_t* bytes, std::int32_t size,
                               std::int32_t from, std::int32_t to, Look look, std::uint16_t* out) {
  const MarkFn mark = kMarkers[static_cast<std::size_t>(k)][static_cast<std::size_t>(look)];
  std::int32_t count = mark(bytes, from, to, out);
  // The kernels judged the last byte by whatever follows it in memory.
  if (to == size && (count == 0 || out[count - 1] != to) &&
      MayActAtEnd(look, bytes[to - 2], bytes[to - 1])) {
    out[count++] = static_cast<std::uint16_t>(to);
  }
  return count;
}

std::int32_t MarkPositions(const std::uint8_t* bytes, std::int32_t size, std::int32_t from,
                           std::int32_t to, Look look, std::uint16_t* out) {
  return MarkPositionsWith(chosen, bytes, size, from, to, look, out);
}

}  // namespace korvald::window
