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

void CheckHarvestRecord(Harvest& h, window::Window& w, const check::UsageTable& usage,
                        run::Console& console) {
  if (!window::MatchesAt(w, 1, kFieldTail)) return;
  const std::int16_t n = check::ReadRecordNumber(w, kAnyPlacement, console);
  if (n > 0) h.harvesting = check::Occurrences(usage, n) > 1;
}

void HarvestFile(Harvest& h, window::Window& w, int file, const check::UsageTable& usage,
                 run::Console& console, std::string_view dataDirectory,
                 std::string_view name) {
  h.harvesting = false;
  run::ShowStatus(console, run::StatusPath("Harvesting file ", dataDirectory, name).View());
  const auto harvestByte = [&](std::uint8_t b) {
    if (b == common::kRecordMarker) CheckHarvestRecord(h, w, usage, console);
    if (h.harvesting) common::PutByte(h.file, b);
  };
  if (window::ReferenceWalkInUse()) {
    window::WalkFile(w, file, harvestByte);
  } else {
    // Only a marked "R" can switch harvesting; the bytes in between are
    // copied as runs, which writes the same pieces as byte by byte.
    const auto passed = [&h](const std::uint8_t* bytes, std::int32_t count) {
      if (h.harvesting) common::PutBytes(h.file, bytes, static_cast<std::size_t>(count));
    };
    window::SkipWalkFile(w, file, [] { return window::Look::kHarvest; }, harvestByte, passed);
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
}

void HarvestDuplicates(Harvest& h, window::Window& w, const check::UsageTable& usage,
                       run::Console& console, std::string_view dataDirectory) {
  common::CreateOutputFile(h.file, kDuplicatesFileName,
                           {common::sites::kCreateDuplicates, common::sites::kWriteDuplicates,
                            common::sites::kCloseDuplicates});
  run::FileName name;
  for (int number = 0;; ++number) {
    name = run::MakeDataFileName(number, run::kDataExtension);
    const int file = run::OpenDataFile(name);
    if (file < 0) break;
    HarvestFile(h, w, file, usage, console, dataDirectory, name.View());
  }
  common::Assign(name, run::kUnnumberedDataFile);
  if (const int file = run::OpenDataFile(name); file >= 0) {
    HarvestFile(h, w, file, usage, console, dataDirectory, name.View());
  }
  common::FlushAndClose(h.file);
}

}  // namespace korvald::harvest
