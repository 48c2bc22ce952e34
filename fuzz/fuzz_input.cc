#include "fuzz_input.h"

#include <array>

namespace korvald::fuzz {
namespace {

constexpr std::array<const char*, 3> kDataNames = {"QARBO000.DAT", "QARBO001.DAT", "QARBO.DAT"};
constexpr const char* kOption = "-255";
constexpr const char* kNearMissOption = "-2550";

// The flags byte: one bit per name of kDataNames, bit 0 for the first.
constexpr unsigned kPresentMask = (1u << kDataNames.size()) - 1;  // 0x07
constexpr unsigned kFile000Bit = 1u;  // QARBO000.DAT
constexpr unsigned kSkipAscii255Flag = 0x08;
constexpr unsigned kBackupFlag = 0x10;
constexpr unsigned kNearMissFlag = 0x20;
constexpr unsigned kKernelShift = 6;  // bits 6-7
// An input of 3 modulo 4 bytes: its last byte modulo this is the field
// index's capacity.
constexpr std::size_t kSmallIndexLengths = 4;
constexpr std::size_t kSmallIndexRemainder = 3;
constexpr std::size_t kSmallIndexFields = 16;
// An input of 1 modulo 4 bytes plans a fault from its last two.
constexpr std::size_t kFaultRemainder = 1;
constexpr host::faults::Operation kFaultKinds[] = {
    host::faults::Operation::kOpen,  host::faults::Operation::kRead,
    host::faults::Operation::kWrite, host::faults::Operation::kClose,
    host::faults::Operation::kCreate, host::faults::Operation::kChangeDirectory};
constexpr unsigned kShortWriteBit = 0x80;
constexpr int kFaultPlaces = 32;

}  // namespace

Case Decode(const std::uint8_t* data, std::size_t size) {
  Case c;
  const std::uint8_t flags = size > 0 ? data[0] : 0;
  std::size_t at = size > 0 ? 1 : 0;
  unsigned present = flags & kPresentMask;
  if (present == 0) present = kFile000Bit;
  c.backup = (flags & kBackupFlag) != 0;
  if ((flags & kSkipAscii255Flag) != 0) {
    c.option = kOption;
    c.skipAscii255 = true;
  } else if ((flags & kNearMissFlag) != 0) {
    c.option = kNearMissOption;
  }
  std::size_t count = 0;
  for (unsigned bit = 0; bit < kDataNames.size(); ++bit) count += (present >> bit) & 1u;
  std::vector<std::size_t> lengths;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    std::size_t n = 0;
    if (at < size) n = data[at++];
    if (at < size) n |= static_cast<std::size_t>(data[at++]) << 8;
    lengths.push_back(n);
  }
  for (unsigned bit = 0, k = 0; bit < kDataNames.size(); ++bit) {
    if (((present >> bit) & 1u) == 0) continue;
    const std::size_t left = size - at;
    const std::size_t n = k < lengths.size() && lengths[k] < left ? lengths[k] : left;
    c.files.push_back({kDataNames[bit], Bytes(reinterpret_cast<const char*>(data + at), n)});
    at += n;
    ++k;
  }
  c.has000 = (present & kFile000Bit) != 0;
  c.kernel = static_cast<KernelChoice>(flags >> kKernelShift);
  if (size % kSmallIndexLengths == kSmallIndexRemainder) {
    // At least one field, so a limit is never "all it can".
    c.indexLimit = 1 + data[size - 1] % kSmallIndexFields;
  }
  if (size >= 2 && size % kSmallIndexLengths == kFaultRemainder) {
    const std::uint8_t how = data[size - 2];
    c.faulted = true;
    c.faultKind = kFaultKinds[how % std::size(kFaultKinds)];
    c.shortWrite = (how & kShortWriteBit) != 0;
    c.faultNth = 1 + data[size - 1] % kFaultPlaces;
  }
  return c;
}

}  // namespace korvald::fuzz
