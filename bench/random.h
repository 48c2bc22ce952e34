// The generator's random numbers: splitmix64, a fixed algorithm, so that a
// database is the same with every standard library and on every machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvald::bench {

struct Rng {
  std::uint64_t state;
};

// splitmix64's output function; it also spreads a seed over all 64 bits.
inline std::uint64_t Mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// splitmix64's step: 2^64 divided by the golden ratio, odd.
inline constexpr std::uint64_t kGoldenGamma = 0x9e3779b97f4a7c15ULL;

inline void SeedRng(Rng& r, std::uint64_t seed) { r.state = Mix(seed); }

inline std::uint64_t NextRandom(Rng& r) {
  r.state += kGoldenGamma;
  return Mix(r.state);
}

// Uniform in [0, n); n must be positive. One draw.
inline std::uint32_t RandomBelow(Rng& r, std::uint32_t n) {
  return static_cast<std::uint32_t>(((NextRandom(r) >> 32) * n) >> 32);
}

// Uniform in [lo, hi]: one draw, or none and lo when hi <= lo.
inline std::size_t RandomBetween(Rng& r, std::size_t lo, std::size_t hi) {
  if (hi <= lo) return lo;
  const std::uint64_t span = hi - lo + 1;
  return lo + static_cast<std::size_t>(NextRandom(r) % span);
}

// One of `items`, each as likely (an item listed twice is twice as likely).
template <typename T, std::size_t N>
const T& RandomPick(Rng& r, const std::array<T, N>& items) {
  return items[RandomBelow(r, static_cast<std::uint32_t>(N))];
}

}  // namespace korvald::bench
