#include "harvest/duplicate_harvest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/file_names.h"
#include "host/memory/memory_host.h"
#include "memory_database.h"
#include "test_support.h"
#include "window/window.h"

namespace korvald::harvest {
namespace {

using korvald::testing::Cp437;

struct Database {
  std::vector<std::pair<std::string, std::string>> files;  // name, readable bytes
  std::vector<std::int16_t> numbers;                       // counted, repeats included
};

class CollectingSink {
 public:
  void TooLargeField(std::int64_t offset, std::string_view digits) {
    tooLarge.push_back(std::to_string(offset) + " " + std::string(digits));
  }
  std::vector<std::string> tooLarge;

  HarvestSink Sink() {
    return {this, [](void* o, std::int64_t offset, std::string_view digits) {
              static_cast<CollectingSink*>(o)->TooLargeField(offset, digits);
            }};
  }
};

struct Harvested {
  std::string bytes;                  // KORVALD.DBL
  std::vector<std::string> tooLarge;  // offset and digits
};

// The whole harvest on the memory host, without an index: every file is
// walked.
Harvested HarvestOf(const Database& db, window::WalkKind walk) {
  testing::StartMemoryDatabase();
  for (const auto& [name, bytes] : db.files) testing::PutFile(name, Cp437(bytes));
  records::UsageTable usage;
  records::InitRecordUsage(usage);
  for (std::int16_t n : db.numbers) records::CountRecordNumber(usage, n, 1);
  static records::FieldIndex none;  // too large for the stack
  records::InitFieldIndex(none);
  window::Window w;
  window::InitWindow(w);
  w.walkKind = walk;
  CollectingSink sink;
  static Harvest h;
  InitHarvest(h);
  BeginHarvest(h, host::kNoAccessLimit);
  // The driver's order: the numbered series to its first gap, then QARBO.DAT.
  const auto harvestIfPresent = [&](const std::string& name) {
    const host::FileHandle file = testing::OpenFile(name);
    if (file == host::kNoFile) return false;
    HarvestFile(h, w, usage, none, file, name, sink.Sink());
    EXPECT_EQ(host::CloseFile(file), 0);
    return true;
  };
  for (int n = 0; harvestIfPresent(std::string(common::MakeDataFileName(n, "DAT").View())); ++n) {
  }
  harvestIfPresent("QARBO.DAT");
  EndHarvest(h);
  return {testing::FileBytes(common::kDuplicatesFileName), sink.tooLarge};
}

TEST(DuplicateHarvestTest, CopiesEveryRecordWithARepeatedNumberInFileOrder) {
  const std::string r6 = "R#:6·\r\nSix·\r\n«PG»\r\n";
  const std::string r7a = "R#:7·\r\nSeven A·\r\n«PG»\r\n";
  const std::string r7b = "R#:7·\r\nSeven B·\r\n«PG»\r\n";
  const std::string r8 = "R#:8·\r\nEight·\r\n«PG»\r\n";
  struct HarvestCase {
    const char* name;
    Database db;
    std::string expected;
  };
  const std::vector<HarvestCase> cases = {
      {"two files",
       {{{"QARBO000.DAT", r6 + r7a + r8}, {"QARBO001.DAT", r7b + r6}}, {6, 7, 7, 8}},
       r7a + r7b},
      {"last record of a file runs to its end; the next file starts off",
       {{{"QARBO000.DAT", r6 + r7a}, {"QARBO.DAT", "lead in\r\n" + r8}}, {6, 7, 7, 8}},
       r7a},
      {"neighbours harvested as one run, first occurrence included",
       {{{"QARBO000.DAT", r7a + r7b + r8}}, {7, 7, 8}},
       r7a + r7b},
      {"an irregular field does not end it",
       {{{"QARBO000.DAT", r7a + "R#:9x·\r\n" + r8}}, {7, 7, 8}},
       r7a + "R#:9x·\r\n"},
      {"a field in an odd spot switches it on",
       {{{"QARBO000.DAT", r6 + "see R#:7·\r\n" + r8}}, {6, 7, 7, 8}},
       "R#:7·\r\n"},
      // Digit runs longer than the window holds when the field is met.
      {"a long field of a repeated number is harvested from its R",
       {{{"QARBO000.DAT", r6 + "R#:" + std::string(9000, '0') + "7·\r\n«PG»\r\n" + r8}},
        {6, 7, 7, 8}},
       "R#:" + std::string(9000, '0') + "7·\r\n«PG»\r\n"},
      {"a long field of a single number ends it at its R",
       {{{"QARBO000.DAT", r7a + "R#:" + std::string(9000, '0') + "8·\r\n«PG»\r\n"}}, {7, 7, 8}},
       r7a},
      {"a long field too large for a number does not end it",
       {{{"QARBO000.DAT", r7a + "R#:" + std::string(9000, '9') + "·\r\n" + r8}}, {7, 7, 8}},
       r7a + "R#:" + std::string(9000, '9') + "·\r\n"},
      {"a long field found too large only later does not end it",
       {{{"QARBO000.DAT", r7a + "R#:" + std::string(9000, '0') + "99999·\r\n" + r8}}, {7, 7, 8}},
       r7a + "R#:" + std::string(9000, '0') + "99999·\r\n"},
      {"a gap in the numbered series ends it",
       {{{"QARBO000.DAT", r7a}, {"QARBO002.DAT", r7b}, {"QARBO.DAT", r7b}}, {7, 7}},
       r7a + r7b},
  };
  for (const window::WalkKind walk : {window::WalkKind::kSkipping, window::WalkKind::kEveryByte}) {
    for (const HarvestCase& c : cases) {
      EXPECT_EQ(HarvestOf(c.db, walk).bytes, Cp437(c.expected))
          << c.name << (walk == window::WalkKind::kEveryByte ? ", byte by byte" : "");
    }
  }
}

// The harvest of QARBO000.DAT, now holding `now`, with the index the
// scan made of it when it held `scanned`: the bytes of every field the
// copy would go across or stop at are checked, and a file that no longer
// reads so is walked again whole.
std::string HarvestFromIndex(const std::string& scanned, const std::string& now,
                             const std::vector<std::pair<std::int64_t, std::int16_t>>& fields,
                             const std::vector<std::int16_t>& numbers) {
  testing::StartMemoryDatabase();
  testing::PutFile("QARBO000.DAT", Cp437(scanned));
  records::UsageTable usage;
  records::InitRecordUsage(usage);
  for (std::int16_t n : numbers) records::CountRecordNumber(usage, n, 1);
  static records::FieldIndex index;  // too large for the stack
  records::InitFieldIndex(index);
  host::FileHandle file = testing::OpenFile("QARBO000.DAT");
  host::FileFacts facts{};
  EXPECT_TRUE(host::FactsOf(file, facts));
  records::BeginFileIndex(index, "QARBO000.DAT", facts);
  for (const auto& [offset, number] : fields) records::IndexField(index, offset, number);
  records::EndFileIndex(index, static_cast<std::int64_t>(Cp437(scanned).size()));
  EXPECT_EQ(host::CloseFile(file), 0);
  // The same file rewritten in place, at the same size: the memory host's
  // version of it looks unchanged, as on coarse timestamps.
  EXPECT_TRUE(host::RewriteMemoryFile("QARBO000.DAT", Cp437(now)));
  window::Window w;
  window::InitWindow(w);
  CollectingSink sink;
  static Harvest h;
  InitHarvest(h);
  BeginHarvest(h, host::kNoAccessLimit);
  file = testing::OpenFile("QARBO000.DAT");
  HarvestFile(h, w, usage, index, file, "QARBO000.DAT", sink.Sink());
  EXPECT_EQ(host::CloseFile(file), 0);
  EndHarvest(h);
  return testing::FileBytes(common::kDuplicatesFileName);
}

TEST(DuplicateHarvestTest, AnIndexTheBytesNoLongerMatchIsNotTrusted) {
  const std::string r7a = "R#:7·\r\nSeven A·\r\n«PG»\r\n";  // 23 bytes
  const std::string r8 = "R#:8·\r\nEight·\r\n«PG»\r\n";     // 21 bytes
  const std::string r7b = "R#:7·\r\nSeven B·\r\n«PG»\r\n";
  const std::string scanned = r7a + r8 + r7b;
  const std::vector<std::pair<std::int64_t, std::int16_t>> fields = {{1, 7}, {24, 8}, {45, 7}};
  const std::vector<std::int16_t> numbers = {7, 7, 8};
  // Unchanged, the index is used and gives what the walk gives.
  EXPECT_EQ(HarvestFromIndex(scanned, scanned, fields, numbers), Cp437(r7a + r7b));
  // Rewritten in place at the same size, in the notation of Cp437().
  const std::vector<std::pair<const char*, std::string>> rewrites = {
      // Shifted by two bytes, its last two (CR LF) cut.
      {"shifted", "xx" + scanned.substr(0, scanned.size() - 2)},
      // The same places, another number in a field the copy stops at.
      {"renumbered", r7a + "R#:9·\r\nEight·\r\n«PG»\r\n" + r7b},
      // The same places, a field broken inside a copied run.
      {"broken", r7a + r8 + "R#:7x\r\nSeven B·\r\n«PG»\r\n"},
  };
  for (const auto& [what, now] : rewrites) {
    ASSERT_EQ(Cp437(now).size(), Cp437(scanned).size()) << what;
    const std::string walked =
        HarvestOf({{{"QARBO000.DAT", now}}, numbers}, window::WalkKind::kEveryByte).bytes;
    EXPECT_EQ(HarvestFromIndex(scanned, now, fields, numbers), walked) << what;
  }
}

TEST(DuplicateHarvestTest, TellsOfEveryFieldTooLargeWhereverItStands) {
  const std::string r7 = "R#:7·\r\nSeven·\r\n«PG»\r\n";  // 21 bytes
  const Database db = {
      {{"QARBO000.DAT", r7 + "R#:40000·\r\nx R#:" + std::string(9000, '9') + "·\r\n" + r7}},
      {7, 7}};
  for (const window::WalkKind walk : {window::WalkKind::kSkipping, window::WalkKind::kEveryByte}) {
    EXPECT_EQ(HarvestOf(db, walk).tooLarge,
              (std::vector<std::string>{"22 40000", "35 999999999999..."}));
  }
}

TEST(DuplicateHarvestTest, WritesInPiecesOfTheBufferSize) {
  for (std::size_t count : {kHarvestBufferSize - 1, kHarvestBufferSize, kHarvestBufferSize + 1}) {
    testing::StartMemoryDatabase();
    static Harvest h;
    InitHarvest(h);
    common::CreateOutputFile(h.file, common::kDuplicatesFileName, {});
    for (std::size_t i = 0; i < count; ++i) common::PutByte(h.file, 'x');
    EXPECT_EQ(testing::FileBytes(common::kDuplicatesFileName).size(),
              count >= kHarvestBufferSize ? 1026u : 0u);
    EXPECT_EQ(h.file.used, count % kHarvestBufferSize);
    common::FlushAndClose(h.file);
    EXPECT_EQ(testing::FileBytes(common::kDuplicatesFileName).size(), count);
  }
}

}  // namespace
}  // namespace korvald::harvest
