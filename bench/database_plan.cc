#include "database_plan.h"

#include <cstdio>

#include "random.h"

namespace korvald::bench {
namespace {

// The record count is the size over this, within 2..kMaxRecordNumber: small
// databases get records of about this size, large ones longer records.
constexpr std::size_t kSmallRecordAverage = 2560;
// In Mode::kDup, one record in this many reuses an earlier number.
constexpr std::uint32_t kRepeatOneIn = 100;
// A file is closed at the file size unless less than this part of a file
// would be left for the rest.
constexpr std::uint64_t kLeastRestDivisor = 4;

// A length within half the average either side, leaving every record still
// to plan at least kMinRecord bytes.
std::uint64_t RecordLength(Rng& rng, std::uint64_t remaining, std::uint64_t left) {
  if (left == 1) return remaining;
  const std::uint64_t average = remaining / left;
  std::uint64_t length = RandomBetween(rng, static_cast<std::size_t>(average / 2),
                                       static_cast<std::size_t>(average + average / 2));
  const std::uint64_t most = remaining - (left - 1) * kMinRecord;
  if (length > most) length = most;
  if (length < kMinRecord) length = kMinRecord;
  return length;
}

// A database has QARBO000.DAT before QARBO.DAT: a lone file is split in two
// near its middle, with at least a record in each.
void SplitLoneFile(Plan& plan) {
  const FilePlan whole = plan.files[0];
  std::size_t split = 1;
  std::size_t bytes = plan.records[0].length;
  while (split + 1 < whole.records && bytes < whole.bytes / 2) {
    bytes += plan.records[split].length;
    ++split;
  }
  plan.files = {FilePlan{0, split, bytes, 0, false},
                FilePlan{split, whole.records - split, whole.bytes - bytes, 1, true}};
}

}  // namespace

void InitOptions(Options& o) {
  o.dir.clear();
  o.size = kDefaultSize;
  o.mode = Mode::kUnique;
  o.seed = 1;
  o.fileSize = kDefaultFileSize;
}

bool MakePlan(const Options& options, Plan& plan) {
  plan.records.clear();
  plan.files.clear();
  plan.repeated = 0;
  Rng rng;
  SeedRng(rng, options.seed);
  std::uint64_t count = options.size / kSmallRecordAverage;
  if (count < 2) count = 2;
  if (count > kMaxRecordNumber) count = kMaxRecordNumber;
  plan.records.reserve(static_cast<std::size_t>(count));

  std::uint64_t remaining = options.size;
  unsigned nextNumber = 1;
  FilePlan file{0, 0, 0, 0, false};
  for (std::uint64_t left = count; left > 0; --left) {
    const std::uint64_t length = RecordLength(rng, remaining, left);
    unsigned number = 0;
    if (options.mode == Mode::kDup && nextNumber > 1 && RandomBelow(rng, kRepeatOneIn) == 0) {
      number = 1 + RandomBelow(rng, nextNumber - 1);
      ++plan.repeated;
    } else {
      number = nextNumber++;
    }
    plan.records.push_back({static_cast<std::size_t>(length), number});
    remaining -= length;
    ++file.records;
    file.bytes += static_cast<std::size_t>(length);

    const bool last = left == 1;
    if (last ||
        (file.bytes >= options.fileSize && remaining >= options.fileSize / kLeastRestDivisor)) {
      file.last = last;
      if (!last && file.index + 1 >= kMaxNumberedFiles) {
        std::fprintf(stderr, "gen_database: more than %u files needed; use a bigger --file-size\n",
                     kMaxNumberedFiles);
        return false;
      }
      plan.files.push_back(file);
      file = FilePlan{plan.records.size(), 0, 0, file.index + 1, false};
    }
  }

  if (plan.files.size() == 1) SplitLoneFile(plan);
  return true;
}

}  // namespace korvald::bench
