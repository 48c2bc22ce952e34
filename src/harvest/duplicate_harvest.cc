#include "harvest/duplicate_harvest.h"

#include <cstring>

#include "check/record_field.h"
#include "check/stop_bytes.h"
#include "common/bytes.h"
#include "common/file_names.h"
#include "common/io_failure.h"
#include "window/walk.h"

namespace korvald::harvest {
namespace {

constexpr std::string_view kFieldTail = "#:";

struct Pass {
  Harvest& h;
  window::Window& w;
  const records::UsageTable& usage;
  const HarvestSink& sink;
};

void Emit(Pass& p, const std::uint8_t* bytes, std::size_t count) {
  if (p.h.holdingBack) {
    p.h.heldBack += static_cast<std::int64_t>(count);
  } else if (p.h.harvesting) {
    common::PutBytes(p.h.file, bytes, count);
  }
}

// Copies the bytes from 0-based offset `from` up to `to` of the data file
// into the output, read in large pieces and handed to the 1026-byte
// buffer, so the writes are those of the walk. False when the file ends
// first.
bool CopyRun(Harvest& h, host::FileHandle file, std::int64_t from, std::int64_t to) {
  while (from < to) {
    const std::size_t want = to - from < static_cast<std::int64_t>(h.givenBack.size())
                                 ? static_cast<std::size_t>(to - from)
                                 : h.givenBack.size();
    const host::Transfer n = host::ReadAt(file, from, h.givenBack.data(), want);
    if (n.count < 0) common::IoFailure(host::kCodeDiskRead, common::sites::kReadBlock, n.error);
    if (n.count == 0) return false;
    common::PutBytes(h.file, h.givenBack.data(), static_cast<std::size_t>(n.count));
    from += n.count;
  }
  return true;
}

// A run too long to keep: its bytes are read again from the data file,
// without moving the walk's own position in it. None there at all: the
// file is shorter than when these bytes were walked.
void ReadBackHeldBytes(Pass& p) {
  const std::int64_t from = p.h.field.fieldOffset - 1;
  if (!CopyRun(p.h, p.h.dataFile, from, from + p.h.heldBack)) {
    common::IoFailure(host::kCodeDiskRead, common::sites::kReadBlock);
  }
}

// Ends the holding back: the field's bytes go out if harvesting is on.
void GiveBackHeldBytes(Pass& p) {
  if (!p.h.holdingBack) return;
  p.h.holdingBack = false;
  if (!p.h.harvesting) return;
  if (check::CannotBeARecordNumber(p.h.field)) {
    ReadBackHeldBytes(p);
    return;
  }
  for (std::int64_t i = 0; i < p.h.heldBack; ++i) {
    common::PutByte(p.h.file, check::FieldByte(p.h.field, i));
  }
}

// A record number switches harvesting on when it is used more than once
// in the whole run, and off otherwise.
void SwitchAt(Harvest& h, const records::UsageTable& usage, std::int16_t n) {
  h.harvesting = records::Occurrences(usage, n) > 1;
  if (h.harvesting) ++h.recordsHarvested;
}

// Called once the field reader has decided, so the sink hears of a field
// too large before any byte of it reaches the duplicates file.
void Decide(Pass& p, check::FieldOutcome outcome) {
  switch (outcome) {
    case check::FieldOutcome::kPending: return;
    case check::FieldOutcome::kNumber:
      SwitchAt(p.h, p.usage, check::RecordNumberOf(p.h.field));
      break;
    case check::FieldOutcome::kTooLarge:
      p.sink.tooLargeField(p.sink.owner, p.h.field.fieldOffset, check::DigitsOf(p.h.field).View());
      break;
    case check::FieldOutcome::kIrregular: break;
  }
  GiveBackHeldBytes(p);
}

// Every field counts here, wherever it stands.
void CheckHarvestRecord(Pass& p) {
  if (!window::MatchesAt(p.w, 1, kFieldTail)) return;
  const check::FieldOutcome outcome = check::ReadRecordNumber(p.w, p.h.field);
  if (outcome == check::FieldOutcome::kPending) {
    p.h.holdingBack = true;
    p.h.heldBack = 0;
    return;
  }
  Decide(p, outcome);
}

void ContinuePendingField(Pass& p) {
  if (!p.h.field.pending) return;
  Decide(p, check::ContinueRecordNumber(p.w, p.h.field));
}

void WalkOneFile(Pass& p, host::FileHandle file) {
  p.h.harvesting = false;
  p.h.field.pending = false;
  p.h.holdingBack = false;
  p.h.dataFile = file;
  const auto harvestByte = [&p](std::uint8_t b) {
    if (b == common::kRecordMarker) CheckHarvestRecord(p);
    Emit(p, &b, 1);
  };
  const auto atPrefetch = [&p] { ContinuePendingField(p); };
  // Only a marked "R" can switch harvesting; the bytes in between are
  // copied as runs, which writes the same pieces as byte by byte.
  const auto findStops = [](const std::uint8_t* bytes, std::int32_t size, std::int32_t from,
                            std::int32_t to, std::uint16_t* out) {
    return check::FindStops(check::StopRule::kHarvest, bytes, size, from, to, out);
  };
  const auto passed = [&p](const std::uint8_t* bytes, std::int32_t count) {
    Emit(p, bytes, static_cast<std::size_t>(count));
  };
  window::Walk(p.w, file, findStops, harvestByte, passed, atPrefetch);
  p.h.dataFile = host::kNoFile;
}

// True when the field indexed at 0-based `at` still reads as it did:
// "R#:", digits worth `number` (more than 32767 for kTooLargeEntry), the
// field end. The digits are read in pieces, however many there are.
bool FieldStillReads(Harvest& h, host::FileHandle file, std::int64_t at, std::int16_t number) {
  constexpr std::string_view kFieldStart = "R#:";
  constexpr std::size_t kPiece = 64;
  std::int32_t value = 0;
  bool anyDigit = false;
  for (std::int64_t from = at;; from += static_cast<std::int64_t>(kPiece)) {
    const host::Transfer n = host::ReadAt(file, from, h.givenBack.data(), kPiece);
    if (n.count < 0) common::IoFailure(host::kCodeDiskRead, common::sites::kReadBlock, n.error);
    const std::size_t got = static_cast<std::size_t>(n.count);
    std::size_t i = 0;
    if (from == at) {
      if (got < kFieldStart.size() ||
          std::memcmp(h.givenBack.data(), kFieldStart.data(), kFieldStart.size()) != 0) {
        return false;
      }
      i = kFieldStart.size();
    }
    for (; i < got; ++i) {
      const int b = h.givenBack[i];
      if (!common::IsDigit(b)) {
        if (b != common::kFieldEnd || !anyDigit) return false;
        if (number == records::kTooLargeEntry) return value > records::kHighestRecordNumber;
        return value == number;
      }
      anyDigit = true;
      value = value * 10 + (b - '0');
      if (value > records::kHighestRecordNumber) value = records::kHighestRecordNumber + 1;
    }
    if (got < kPiece) return false;  // the file ends inside the field
  }
}

// True when every field the copy would go across or stop at still reads as
// the scan indexed it. The version of the file can look unchanged where
// timestamps are coarse, so the bytes have the last word: a file that
// fails this is walked again whole.
bool IndexStillHolds(Pass& p, const records::FieldIndex& index, const records::IndexedFile& f,
                     host::FileHandle file) {
  bool on = false;
  for (std::size_t i = f.first; i < f.first + f.count; ++i) {
    const std::int16_t n = index.number[i];
    const bool repeated = n != records::kTooLargeEntry && records::Occurrences(p.usage, n) > 1;
    if ((on || repeated) && !FieldStillReads(p.h, file, index.offset[i], n)) return false;
    if (n != records::kTooLargeEntry) on = repeated;
  }
  return true;
}

// The walk's decisions, taken from the index: harvesting switches at each
// record number, and the sink hears of a too-large field once every byte
// before it has gone out, as the walk holds a field back until its reader
// has decided.
void CopyIndexedRuns(Pass& p, const records::FieldIndex& index, const records::IndexedFile& f,
                     host::FileHandle file) {
  std::int64_t runStart = 0;
  std::size_t tooLarge = f.firstTooLarge;
  for (std::size_t i = f.first; i < f.first + f.count; ++i) {
    const std::int64_t at = index.offset[i];
    const std::int16_t n = index.number[i];
    const bool wasOn = p.h.harvesting;
    if (n == records::kTooLargeEntry) {
      if (wasOn && !CopyRun(p.h, file, runStart, at)) return;
      runStart = at;
      p.sink.tooLargeField(p.sink.owner, at + 1, index.tooLarge[tooLarge++].View());
      continue;
    }
    SwitchAt(p.h, p.usage, n);
    if (p.h.harvesting && !wasOn) runStart = at;
    if (!p.h.harvesting && wasOn && !CopyRun(p.h, file, runStart, at)) return;
  }
  if (p.h.harvesting) CopyRun(p.h, file, runStart, f.size);
}

}  // namespace

void InitHarvest(Harvest& h) {
  h.file.file = host::kNoFile;
  h.file.used = 0;
  h.harvesting = false;
  h.field = {};
  h.holdingBack = false;
  h.heldBack = 0;
  h.dataFile = host::kNoFile;
  h.recordsHarvested = 0;
}

void BeginHarvest(Harvest& h, host::AccessBits like) {
  common::CreateOutputFile(h.file, common::kDuplicatesFileName,
                           {common::sites::kCreateDuplicates, common::sites::kWriteDuplicates,
                            common::sites::kCloseDuplicates},
                           like);
}

void HarvestFile(Harvest& h, window::Window& w, const records::UsageTable& usage,
                 const records::FieldIndex& index, host::FileHandle file, std::string_view name,
                 const HarvestSink& sink) {
  Pass p{h, w, usage, sink};
  h.harvesting = false;
  const records::IndexedFile* indexed = w.walkKind == window::WalkKind::kSkipping
                                            ? records::FindIndexedFile(index, name, file)
                                            : nullptr;
  if (indexed != nullptr && IndexStillHolds(p, index, *indexed, file)) {
    CopyIndexedRuns(p, index, *indexed, file);
  } else {
    WalkOneFile(p, file);
  }
}

void EndHarvest(Harvest& h) { common::FlushAndClose(h.file); }

}  // namespace korvald::harvest
