#include "harvest/duplicate_harvest.h"

#include "check/record_field.h"
#include "common/bytes.h"
#include "common/file_ops.h"
#include "common/io_failure.h"
#include "run/data_file.h"
#include "window/skip_walk.h"
#include "window/walk_mode.h"

namespace korvald::harvest {
namespace {

constexpr std::string_view kFieldTail = "#:";
// Every field passes the placement test during the harvest.
constexpr bool kAnyPlacement = true;

void PutHarvestByte(Harvest& h, std::uint8_t b) { common::PutByte(h.file, b); }

// A run of harvested bytes; the same writes as putting them one at a time.
void PutHarvestBytes(Harvest& h, const std::uint8_t* bytes, std::size_t count) {
  common::PutBytes(h.file, bytes, count);
}

struct Pass {
  Harvest& h;
  window::Window& w;
  const check::UsageTable& usage;
  run::Console& console;
};

void Emit(Pass& p, const std::uint8_t* bytes, std::size_t count) {
  if (p.h.holdingBack) {
    p.h.heldBack += static_cast<std::int64_t>(count);
  } else if (p.h.harvesting) {
    PutHarvestBytes(p.h, bytes, count);
  }
}

// Ends the holding back: the field's bytes go out if harvesting is on.
void GiveBackHeldBytes(Pass& p) {
  if (!p.h.holdingBack) return;
  p.h.holdingBack = false;
  if (!p.h.harvesting) return;
  for (std::int64_t i = 0; i < p.h.heldBack; ++i) {
    PutHarvestByte(p.h, check::FieldByte(p.h.field, i));
  }
}

void Decide(Pass& p, std::int16_t n) {
  if (n == check::kFieldPending) {
    // A run already too large for a number cannot switch anything.
    if (check::CannotBeARecordNumber(p.h.field)) GiveBackHeldBytes(p);
    return;
  }
  if (n > 0) p.h.harvesting = check::Occurrences(p.usage, n) > 1;
  GiveBackHeldBytes(p);
}

void CheckHarvestRecord(Pass& p) {
  if (!window::MatchesAt(p.w, 1, kFieldTail)) return;
  const std::int16_t n = check::ReadRecordNumber(p.w, kAnyPlacement, p.console, p.h.field);
  if (n == check::kFieldPending && !check::CannotBeARecordNumber(p.h.field)) {
    p.h.holdingBack = true;
    p.h.heldBack = 0;
    return;
  }
  Decide(p, n);
}

void ContinuePendingField(Pass& p) {
  if (!p.h.field.pending) return;
  Decide(p, check::ContinueRecordNumber(p.w, p.console, p.h.field));
}

void HarvestFile(Pass& p, int file, std::string_view dataDirectory, std::string_view name) {
  p.h.harvesting = false;
  p.h.field.pending = false;
  p.h.holdingBack = false;
  run::ShowStatus(p.console, run::StatusPath("Harvesting file ", dataDirectory, name).View());
  const auto harvestByte = [&p](std::uint8_t b) {
    if (b == common::kRecordMarker) CheckHarvestRecord(p);
    Emit(p, &b, 1);
  };
  const auto atPrefetch = [&p] { ContinuePendingField(p); };
  if (window::ReferenceWalkInUse()) {
    window::WalkFile(p.w, file, harvestByte, atPrefetch);
  } else {
    // Only a marked "R" can switch harvesting; the bytes in between are
    // copied as runs, which writes the same pieces as byte by byte.
    const auto passed = [&p](const std::uint8_t* bytes, std::int32_t count) {
      Emit(p, bytes, static_cast<std::size_t>(count));
    };
    window::SkipWalkFile(p.w, file, [] { return window::Look::kHarvest; }, harvestByte, passed,
                         atPrefetch);
  }
  if (common::CloseFile(file) != 0) {
    common::IoFailure(common::kCodeDiskWrite, common::sites::kCloseHarvestedFile);
  }
}

}  // namespace

void InitHarvest(Harvest& h) {
  h.file.fd = -1;
  h.file.used = 0;
  h.harvesting = false;
  h.field = {};
  h.holdingBack = false;
  h.heldBack = 0;
}

void HarvestDuplicates(Harvest& h, window::Window& w, const check::UsageTable& usage,
                       run::Console& console, std::string_view dataDirectory) {
  common::CreateOutputFile(h.file, kDuplicatesFileName,
                           {common::sites::kCreateDuplicates, common::sites::kWriteDuplicates,
                            common::sites::kCloseDuplicates});
  Pass p{h, w, usage, console};
  run::FileName name;
  for (int number = 0;; ++number) {
    name = run::MakeDataFileName(number, run::kDataExtension);
    const int file = run::OpenDataFile(name);
    if (file < 0) break;
    HarvestFile(p, file, dataDirectory, name.View());
  }
  common::Assign(name, run::kUnnumberedDataFile);
  if (const int file = run::OpenDataFile(name); file >= 0) {
    HarvestFile(p, file, dataDirectory, name.View());
  }
  // Flushes what the buffer still holds, then closes.
  common::FlushAndClose(h.file);
}

}  // namespace korvald::harvest
