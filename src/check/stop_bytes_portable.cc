// The byte loop: builds everywhere, and is the reference the vector
// kernels are checked against.
#include <array>
#include <cstddef>

#include "check/stop_bytes.h"
#include "check/stop_bytes_kernels.h"

namespace korvald::check {
namespace {

// For each byte value, whether some neighbours could make IsStop mark it:
// one lookup passes over most bytes without working out the rule.
template <StopRule kRule>
constexpr std::array<bool, 256> kIsStopByte = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[static_cast<std::size_t>(c)] = IsStopByte(kRule, static_cast<std::uint8_t>(c));
  }
  return table;
}();

template <StopRule kRule>
std::int32_t MarkPortable(const std::uint8_t* bytes, std::int32_t from, std::int32_t to,
                          std::uint16_t* out) {
  std::int32_t count = 0;
  for (std::int32_t q = from; q <= to; ++q) {
    if (kIsStopByte<kRule>[bytes[q - 1]] && IsStop(kRule, bytes[q - 2], bytes[q - 1], bytes[q])) {
      out[count++] = static_cast<std::uint16_t>(q);
    }
  }
  return count;
}

}  // namespace

extern const StopKernelMarkers kPortableMarkers = {
    MarkPortable<StopRule::kScan>,
    MarkPortable<StopRule::kScanFirstLine>,
    MarkPortable<StopRule::kHarvest>,
};

}  // namespace korvald::check
