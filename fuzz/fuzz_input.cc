#include "fuzz_input.h"

#include <array>

namespace korvald::fuzz {
namespace {

constexpr std::array<const char*, 3> kDataNames = {"QARBO000.DAT", "QARBO001.DAT", "QARBO.DAT"};
constexpr const char* kOption = "-255";
constexpr const char* kNearMissOption = "-2550";

}  // namespace

Case Decode(const std::uint8_t* data, std::size_t size) {
  Case c;
  const std::uint8_t flags = size > 0 ? data[0] : 0;
  std::size_t at = size > 0 ? 1 : 0;
  unsigned present = flags & 7u;
  if (present == 0) present = 1;
  c.backup = (flags & 0x10u) != 0;
  if ((flags & 0x08u) != 0) {
    c.option = kOption;
    c.skipAscii255 = true;
  } else if ((flags & 0x20u) != 0) {
    c.option = kNearMissOption;
  }
  std::size_t count = 0;
  for (unsigned bit = 0; bit < 3; ++bit) count += (present >> bit) & 1u;
  std::vector<std::size_t> lengths;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    std::size_t n = 0;
    if (at < size) n = data[at++];
    if (at < size) n |= static_cast<std::size_t>(data[at++]) << 8;
    lengths.push_back(n);
  }
  for (unsigned bit = 0, k = 0; bit < 3; ++bit) {
    if (((present >> bit) & 1u) == 0) continue;
    const std::size_t left = size - at;
    const std::size_t n = k < lengths.size() && lengths[k] < left ? lengths[k] : left;
    c.files.push_back({kDataNames[bit], Bytes(reinterpret_cast<const char*>(data + at), n)});
    at += n;
    ++k;
  }
  c.has000 = (present & 1u) != 0;
  return c;
}

}  // namespace korvald::fuzz
