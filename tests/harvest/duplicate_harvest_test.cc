#include "harvest/duplicate_harvest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/file_names.h"
#include "test_support.h"
#include "window/window.h"

namespace korvald::harvest {
namespace {

using korvald::testing::Cp437;
using korvald::testing::FileExists;
using korvald::testing::InDirectory;
using korvald::testing::ReadFile;
using korvald::testing::TempDir;
using korvald::testing::WriteFile;

struct Database {
  std::vector<std::pair<std::string, std::string>> files;  // name, readable bytes
  std::vector<std::int16_t> numbers;                       // counted, repeats included
};

std::string HarvestOf(const Database& db, window::WalkKind walk) {
  TempDir dir;
  InDirectory in(dir.path());
  for (const auto& [name, bytes] : db.files) WriteFile(name, Cp437(bytes));
  check::UsageTable usage;
  check::InitRecordUsage(usage);
  for (std::int16_t n : db.numbers) check::CountRecordNumber(usage, n, 1);
  window::Window w;
  window::InitWindow(w);
  w.walkKind = walk;
  const int consoleFd = open("/dev/null", O_WRONLY);
  host::Console console;
  host::AttachConsole(console, consoleFd, false);
  Harvest h;
  InitHarvest(h);
  BeginHarvest(h, host::kNoAccessLimit);
  // The driver's order: the numbered series to its first gap, then QARBO.DAT.
  const auto harvestIfPresent = [&](const std::string& name) {
    const int fd = open(name.c_str(), O_RDONLY);
    if (fd < 0) return false;
    HarvestFile(h, w, usage, console, fd, "db", name);
    return true;
  };
  for (int n = 0; harvestIfPresent(std::string(common::MakeDataFileName(n, "DAT").View())); ++n) {
  }
  harvestIfPresent("QARBO.DAT");
  EndHarvest(h);
  close(consoleFd);
  return ReadFile(common::kDuplicatesFileName);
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
      {"two files", {{{"QARBO000.DAT", r6 + r7a + r8}, {"QARBO001.DAT", r7b + r6}}, {6, 7, 7, 8}},
       r7a + r7b},
      {"last record of a file runs to its end; the next file starts off",
       {{{"QARBO000.DAT", r6 + r7a}, {"QARBO.DAT", "lead in\r\n" + r8}}, {6, 7, 7, 8}},
       r7a},
      {"neighbours harvested as one run, first occurrence included",
       {{{"QARBO000.DAT", r7a + r7b + r8}}, {7, 7, 8}}, r7a + r7b},
      {"an irregular field does not end it", {{{"QARBO000.DAT", r7a + "R#:9x·\r\n" + r8}}, {7, 7, 8}},
       r7a + "R#:9x·\r\n"},
      {"a field in an odd spot switches it on",
       {{{"QARBO000.DAT", r6 + "see R#:7·\r\n" + r8}}, {6, 7, 7, 8}}, "R#:7·\r\n"},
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
       {{{"QARBO000.DAT", r7a}, {"QARBO002.DAT", r7b}, {"QARBO.DAT", r7b}}, {7, 7}}, r7a + r7b},
  };
  for (const window::WalkKind walk : {window::WalkKind::kSkipping, window::WalkKind::kEveryByte}) {
    for (const HarvestCase& c : cases) {
      EXPECT_EQ(HarvestOf(c.db, walk), Cp437(c.expected))
          << c.name << (walk == window::WalkKind::kEveryByte ? ", byte by byte" : "");
    }
  }
}

off_t SizeOf(const char* name) {
  struct stat info {};
  return stat(name, &info) == 0 ? info.st_size : -1;
}

TEST(DuplicateHarvestTest, WritesInPiecesOfTheBufferSize) {
  for (std::size_t count : {kHarvestBufferSize - 1, kHarvestBufferSize, kHarvestBufferSize + 1}) {
    TempDir dir;
    InDirectory in(dir.path());
    Harvest h;
    InitHarvest(h);
    common::CreateOutputFile(h.file, common::kDuplicatesFileName, {});
    for (std::size_t i = 0; i < count; ++i) common::PutByte(h.file, 'x');
    EXPECT_EQ(SizeOf(common::kDuplicatesFileName), count >= kHarvestBufferSize ? 1026 : 0);
    EXPECT_EQ(h.file.used, count % kHarvestBufferSize);
    common::FlushAndClose(h.file);
    EXPECT_EQ(SizeOf(common::kDuplicatesFileName), static_cast<off_t>(count));
  }
}

}  // namespace
}  // namespace korvald::harvest
