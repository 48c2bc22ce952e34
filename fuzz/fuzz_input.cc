#include "fuzz_input.h"

#include <array>
#include <cerrno>
#include <string_view>

namespace korvald::fuzz {
namespace {

constexpr std::array<const char*, 3> kDataNames = {"QARBO000.DAT", "QARBO001.DAT", "QARBO.DAT"};
constexpr const char* kOption = "-255";
constexpr const char* kNearMissOption = "-2550";
constexpr const char* kDirectory = "/mem/db";
constexpr const char* kDirectoryWithSlash = "/mem/db/";
constexpr const char* kAbsentDirectory = "/mem/absent";

// The flags byte: one bit per name of kDataNames, bit 0 for the first.
constexpr unsigned kPresentMask = (1u << kDataNames.size()) - 1;  // 0x07
constexpr unsigned kFile000Bit = 1u;                              // QARBO000.DAT
constexpr unsigned kSkipAscii255Flag = 0x08;
constexpr unsigned kBackupFlag = 0x10;
constexpr unsigned kNearMissFlag = 0x20;
constexpr unsigned kKernelShift = 6;  // bits 6-7
// What the last two bytes choose, by the input's length modulo this.
constexpr std::size_t kTrailerKinds = 4;
constexpr std::size_t kSmallIndexRemainder = 3;
constexpr std::size_t kSmallIndexFields = 16;
constexpr std::size_t kFaultRemainder = 1;
constexpr std::size_t kStartRemainder = 2;

constexpr host::faults::Operation kFaultKinds[] = {host::faults::Operation::kOpen,
                                                   host::faults::Operation::kRead,
                                                   host::faults::Operation::kWrite,
                                                   host::faults::Operation::kClose,
                                                   host::faults::Operation::kCreate,
                                                   host::faults::Operation::kChangeDirectory,
                                                   host::faults::Operation::kCurrentDirectory};
constexpr unsigned kFaultKindMask = 0x07;  // the value past kFaultKinds: a change
constexpr unsigned kErrorShift = 3;
constexpr host::HostError kErrors[] = {EIO, EACCES, EMFILE, ENOSPC};
constexpr unsigned kAndLaterBit = 0x40;
constexpr unsigned kShortWriteBit = 0x80;
constexpr int kFaultPlaces = 32;

// Byte -1 of a change.
constexpr std::size_t kChangeFileMask = 0x03;
constexpr unsigned kChangeHowShift = 2;
constexpr unsigned kChangeWhenShift = 4;
constexpr std::size_t kHarvestOpen = 2;
constexpr std::size_t kScanOpen = 1;

// Byte -1 of a start.
constexpr unsigned kFormMask = 0x03;
constexpr unsigned kTerminalBit = 0x04;
constexpr unsigned kFailureConsoleBit = 0x08;
constexpr unsigned kProgressBit = 0x10;
constexpr unsigned kOldOutputsBit = 0x20;
constexpr unsigned kLockHeldBit = 0x40;
constexpr unsigned kLinkBit = 0x80;
// Byte -2 of a start: one name a bit, then the backup and the other case.
constexpr const char* kNamesBeyond[] = {"QARBO003.DAT", "QARBO005.DAT", "QARBO007.DAT",
                                        "QARBO008.DAT", "QARBO010.DAT", "QARBO012.DAT",
                                        "QARBO999.DAT"};
constexpr unsigned kBackupBeyondBit = 0x80;

void DecodeFault(Case& c, std::uint8_t how, std::uint8_t which) {
  c.faulted = true;
  const unsigned kind = how & kFaultKindMask;
  if (kind >= std::size(kFaultKinds)) {
    c.changed = true;
    return;  // the change is worked out once the files are known
  }
  c.faultKind = kFaultKinds[kind];
  c.faultError = kErrors[(how >> kErrorShift) % std::size(kErrors)];
  c.shortWrite = (how & kShortWriteBit) != 0;
  c.andLater = (how & kAndLaterBit) != 0;
  c.faultNth = 1 + which % kFaultPlaces;
}

Bytes Turned(const Bytes& b) { return b.empty() ? b : b.substr(1) + b[0]; }
Bytes Shifted(const Bytes& b) { return b.empty() ? b : b.substr(1) + 'x'; }

void DecodeChange(Case& c, std::uint8_t which) {
  Change& ch = c.change;
  ch.file = (which & kChangeFileMask) % c.files.size();
  const Bytes& old = c.files[ch.file].bytes;
  switch ((which >> kChangeHowShift) & 0x03) {
    case 0: ch.bytes = old.substr(0, old.size() / 2); break;
    case 1: ch.bytes = old + old; break;
    case 2:
      ch.bytes = c.files.size() > 1 ? c.files[(ch.file + 1) % c.files.size()].bytes
                                    : Bytes(old.rbegin(), old.rend());
      break;
    default: ch.bytes = Turned(old); break;
  }
  using Kind = host::MemoryChangeKind;
  constexpr Kind kWhen[] = {Kind::kReplacedBeforeOpen, Kind::kRewrittenBeforeOpen,
                            Kind::kReplacedAfterOpen, Kind::kRewrittenAtFirstRead,
                            Kind::kRewrittenUnseenBeforeOpen};
  ch.kind = kWhen[(which >> kChangeWhenShift) % std::size(kWhen)];
  // A rewrite the version does not show is one the harvest sees only in
  // the bytes of the fields it would copy across or stop at. Moved one
  // byte forward, with a filler that completes no field at the end, every
  // field stands one byte earlier (none where one stood: "R#:" cannot
  // begin one byte after an "R") and no new one appears, so the harvest
  // reads it again whole exactly when a field of it matters.
  if (ch.kind == Kind::kRewrittenUnseenBeforeOpen) ch.bytes = Shifted(old);
  ch.atOpen = ch.kind == Kind::kRewrittenAtFirstRead ? kScanOpen : kHarvestOpen;
}

void DecodeStart(Case& c, std::uint8_t names, std::uint8_t how) {
  c.form = static_cast<ArgumentForm>(how & kFormMask);
  c.terminal = (how & kTerminalBit) != 0;
  c.failureConsole = (how & kFailureConsoleBit) != 0;
  c.progress = (how & kProgressBit) != 0;
  c.oldOutputs = (how & kOldOutputsBit) != 0;
  c.lockHeld = (how & kLockHeldBit) != 0;
  c.linkToOutput = (how & kLinkBit) != 0;
  for (unsigned bit = 0; bit < std::size(kNamesBeyond); ++bit) {
    if (((names >> bit) & 1u) != 0) c.namesBeyond.emplace_back(kNamesBeyond[bit]);
  }
  c.backupBeyond = c.otherCaseName = (names & kBackupBeyondBit) != 0;
}

// The arguments as the form says.
void SetArguments(Case& c) {
  switch (c.form) {
    case ArgumentForm::kNamed: c.directory = kDirectory; break;
    case ArgumentForm::kNamedWithSlash: c.directory = kDirectoryWithSlash; break;
    case ArgumentForm::kNone:
      // Without a directory there is no second argument either.
      c.directory = nullptr;
      c.option = nullptr;
      c.skipAscii255 = false;
      break;
    case ArgumentForm::kAbsent:
      // "-255" alone is taken for the directory.
      c.directory = c.skipAscii255 ? kOption : kAbsentDirectory;
      if (c.skipAscii255) c.option = nullptr;
      c.skipAscii255 = false;
      break;
  }
}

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
    c.files.push_back({kDataNames[bit], Bytes(reinterpret_cast<const char*>(data + at), n), 0});
    at += n;
    ++k;
  }
  c.has000 = (present & kFile000Bit) != 0;
  if (const unsigned choice = flags >> kKernelShift; choice != 0) {
    c.chosenKernel = false;
    c.kernel = kKernels[(choice - 1 + size) % std::size(kKernels)];
  }
  const std::size_t trailer = size % kTrailerKinds;
  if (trailer == kSmallIndexRemainder) {
    // At least one field, so a limit is never "all it can".
    c.indexLimit = 1 + data[size - 1] % kSmallIndexFields;
  }
  if (size >= 2 && trailer == kFaultRemainder) {
    DecodeFault(c, data[size - 2], data[size - 1]);
    if (c.changed) DecodeChange(c, data[size - 1]);
  }
  if (size >= 2 && trailer == kStartRemainder) {
    DecodeStart(c, data[size - 2], data[size - 1]);
    c.lockFails = c.lockHeld && (size / kTrailerKinds) % 2 == 1;
  }
  SetArguments(c);
  if (c.progress && c.files[0].bytes.size() < kProgressBytes) {
    c.files[0].grown = kProgressBytes - c.files[0].bytes.size();
    c.files[0].bytes.resize(kProgressBytes, 'x');
  }
  if (c.linkToOutput && std::string_view(c.files.back().name) == kUnnumberedName) {
    c.files.pop_back();
  }
  return c;
}

}  // namespace korvald::fuzz
