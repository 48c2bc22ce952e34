/*
 * Feeds small files through the scan and compares what it tells its sink with results counted by
 * hand. ScanHarness puts each text on the memory host, opens it and runs ScanFile with a
 * CollectingSink, whose records come back as one Heard per file. The scan state and the window
 * live as long as the harness, so the last record number passes from file to file, while a new
 * harness starts without one. Offsets in observation lines count from 0, positions of fields and
 * record ends from 1.
 */
#include "check/anomaly_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_database.h"
#include "test_support.h"

namespace korvald::check {
namespace {

using korvald::testing::Cp437;
using korvald::testing::Readable;

// What one file's scan told its sink.
struct Heard {
  std::vector<std::string> lines;  // observations as report lines, TAB as <TAB>
  std::vector<NumberField> fields;
  std::vector<std::int64_t> recordEnds;
  std::vector<std::string> tooLarge;  // offset, digits, and "start" at a record start
};

class CollectingSink {
 public:
  void Observation(Finding finding, std::int64_t offset, std::int16_t recordNumber) {
    // The finding's value serves as the index into kFindingTexts, so the expected lines depend on
    // the two staying in the same order.
    heard.lines.push_back(Readable(std::string(kFindingTexts[static_cast<std::size_t>(finding)]) + "\t" +
                                   std::to_string(offset) + "\t" + std::to_string(recordNumber)));
  }
  void Field(NumberField field) { heard.fields.push_back(field); }
  void RecordEnd(std::int64_t offset) { heard.recordEnds.push_back(offset); }
  void TooLargeField(std::int64_t offset, const ShownDigits& digits, bool atRecordStart) {
    heard.tooLarge.push_back(std::to_string(offset) + " " + std::string(digits.View()) +
                             (atRecordStart ? " start" : ""));
  }
  Heard heard;
};

// The returned sink holds only a pointer to the collector, handed back to each callback as its
// void*, so the collector must outlive the scan.
ScanSink SinkOf(CollectingSink& sink) {
  return {&sink,
          [](void* o, Finding finding, std::int64_t offset, std::int16_t recordNumber) {
            static_cast<CollectingSink*>(o)->Observation(finding, offset, recordNumber);
          },
          [](void* o, NumberField field) { static_cast<CollectingSink*>(o)->Field(field); },
          [](void* o, std::int64_t offset) { static_cast<CollectingSink*>(o)->RecordEnd(offset); },
          [](void* o, std::int64_t offset, const ShownDigits& digits, bool atRecordStart) {
            static_cast<CollectingSink*>(o)->TooLargeField(offset, digits, atRecordStart);
          }};
}

// Scans each of `files` in turn, as one run, on the memory host.
class ScanHarness {
 public:
  explicit ScanHarness(bool skipAscii255 = false) {
    testing::StartMemoryDatabase();
    // Done once per harness, not once per file: resetting the state in Scan would lose the number
    // carried from one file to the next.
    InitScan(state_, skipAscii255);
    window::InitWindow(window_);
  }

  std::vector<Heard> Scan(const std::vector<std::string>& files) {
    std::vector<Heard> heard;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string name = "F" + std::to_string(i);
      testing::PutFile(name, Cp437(files[i]));
      const host::FileHandle file = testing::OpenFile(name);
      // A new collector for each file keeps the results apart, though state_ and window_ are
      // shared.
      CollectingSink sink;
      ScanFile(state_, window_, file, SinkOf(sink));
      // A failed close is recorded without ending the test, so the remaining files are still
      // scanned.
      EXPECT_EQ(host::CloseFile(file), 0);
      heard.push_back(sink.heard);
    }
    return heard;
  }

  Heard ScanOne(const std::string& file) { return Scan({file}).at(0); }

 private:
  ScanState state_;
  window::Window window_;
};

struct ScanCase {
  const char* name;
  std::string data;
  // Expected observations in the order they are told; an empty list demands that the scan reports
  // nothing.
  std::vector<std::string> lines;  // TAB written as <TAB>
};

TEST(AnomalyScanTest, ReportsEachDamageWithItsOffsetAndTheLastNumber) {
  // The three lines take 7, 7 and 6 bytes, one per character, so whatever follows rec starts at
  // offset 20.
  const std::string rec = "R#:5·\r\nName·\r\n«PG»\r\n";  // 20 bytes
  // The last case fills 7 + 4085 + 3 = 4095 bytes before the record end, so its first byte is the
  // last of block one and the rest lies in block two.
  const std::vector<ScanCase> cases = {
      {"clean record", rec, {}},
      {"empty file", "", {}},
      {"line without an end", "R#:5·\r\nName\r\n«PG»\r\n", {"Odd field/record end<TAB>11<TAB>5"}},
      {"lone CR after a field end", "R#:5·\rx", {"Odd Carriage Return<TAB>5<TAB>5"}},
      {"lone CR after text gives both, line end first",
       "R#:5·\r\nab\rc",
       {"Odd field/record end<TAB>9<TAB>5", "Odd Carriage Return<TAB>9<TAB>5"}},
      {"CR as the last byte", "R#:5·\r", {"Odd Carriage Return<TAB>5<TAB>5"}},
      {"lone LF", "R#:5·\r\nab\ncd·\r\n", {"Odd LineFeed<TAB>9<TAB>5"}},
      {"LF as the first byte", "\nR#:5·\r\n", {"Odd LineFeed<TAB>0<TAB>-1"}},
      {"tilde", rec + "R#:6·\r\na~b·\r\n«PG»\r\n", {"Tilde<TAB>28<TAB>6"}},
      {"0xFF", "R#:5·\r\naÿ·\r\n", {"ASCII 255<TAB>8<TAB>5"}},
      {"colon before a code", "R#:5·\r\nName:«MDBO»x·\r\n", {"a `:ÿAE' sequence<TAB>12<TAB>5"}},
      {"code close before a field end", "R#:5·\r\n«MDNM»·\r\n", {"a `ÿAF·' sequence<TAB>12<TAB>5"}},
      {"field after the first line in an odd spot",
       "R#:5·\r\nsee R#:6·\r\n",
       {"`R#:' in odd spot<TAB>11<TAB>5"}},
      {"field on the first line is counted", "x R#:5·\r\n", {}},
      {"irregular field keeps the previous number",
       rec + "R#:7x·\r\n«PG»\r\n",
       {"Irregular `R#:' field?<TAB>20<TAB>5"}},
      {"value above the range",
       rec + "R#:40000·\r\n«PG»\r\n",
       {"Irregular `R#:' field?<TAB>20<TAB>5"}},
      {"an R elsewhere is ordinary", "R#:5·\r\nRoad R# R:·\r\n", {}},
      {"record end straddling a block boundary",
       "R#:5·\r\n" + std::string(4096 - 7 - 4, 'x') + "·\r\n«PG»\r\nR#:6·\r\n«PG»\r\n",
       {}},
  };
  for (const ScanCase& c : cases) {
    // A new harness per case makes the last number start at -1 again, which the case with LF as
    // the first byte expects.
    ScanHarness scan;
    EXPECT_EQ(scan.ScanOne(c.data).lines, c.lines) << c.name;
  }
}

TEST(AnomalyScanTest, SwitchingOffAscii255KeepsItsPartInPatterns) {
  ScanHarness scan(/*skipAscii255=*/true);
  // The 0xFF in the text line goes unreported, yet the one among the digits still counts as part
  // of its field. That field starts at 7 + 5 = 12, on a later line of the record, and is told as
  // standing in an odd spot.
  EXPECT_EQ(scan.ScanOne("R#:5·\r\naÿ·\r\nR#:4ÿ·\r\n").lines,
            std::vector<std::string>{"`R#:' in odd spot<TAB>12<TAB>5"});
  // The same field at the very start of a file is told as irregular instead, and with no number
  // read before it the line carries -1.
  ScanHarness first(/*skipAscii255=*/true);
  EXPECT_EQ(first.ScanOne("R#:4ÿ·\r\n").lines,
            std::vector<std::string>{"Irregular `R#:' field?<TAB>0<TAB>-1"});
}

TEST(AnomalyScanTest, TellsOfEveryFieldAndWhereItStands) {
  ScanHarness scan;
  // 12 at the start, 13 after a record end, 14 in an odd spot, 15 too
  // large in an odd spot, an irregular one after a record end.
  const Heard heard =
      scan.ScanOne("R#:12·\r\n«PG»\r\nR#:13·\r\n«PG»\r\nx R#:14· R#:99999·\r\n«PG»\r\nR#:7x·\r\n");
  // The first record takes 8 + 6 = 14 bytes, so the second field stands at 15. Only a kNumber
  // outcome carries a value; the other two leave it 0.
  const std::vector<NumberField> expected = {
      {1, FieldOutcome::kNumber, 12, true},    {15, FieldOutcome::kNumber, 13, true},
      {31, FieldOutcome::kNumber, 14, false},  {38, FieldOutcome::kTooLarge, 0, false},
      {55, FieldOutcome::kIrregular, 0, true},
  };
  EXPECT_EQ(heard.fields, expected);
  // The CR of each record end.
  EXPECT_EQ(heard.recordEnds, (std::vector<std::int64_t>{13, 27, 53}));
  // Without the "start" suffix, because this field follows another one on the same line.
  EXPECT_EQ(heard.tooLarge, std::vector<std::string>{"38 99999"});
}

TEST(AnomalyScanTest, TheLastNumberCarriesOverFiles) {
  ScanHarness scan;
  // The second file has its tilde at offset 6 and its field at 7. Both lines carry 8, read in the
  // first file, since the 9 is not yet taken when the field itself is reported.
  const auto heard =
      scan.Scan({"R#:8·\r\nLong enough field·\r\n«PG»\r\n", "«PG»\r\n~R#:9·\r\n«PG»\r\n"});
  // The second file's first line has no number of its own yet.
  EXPECT_EQ(heard.at(1).lines,
            (std::vector<std::string>{"Tilde<TAB>6<TAB>8", "`R#:' in odd spot<TAB>7<TAB>8"}));
  // Stops the test here if the count is wrong, since the next line indexes the first field.
  ASSERT_EQ(heard.at(1).fields.size(), 1u);
  EXPECT_FALSE(heard.at(1).fields[0].atRecordStart);  // after the first CR: odd spot
}

TEST(AnomalyScanTest, AValueAboveTheRangeIsTooLargeWithItsDigits) {
  // 32768 is one more than a 16-bit signed number holds. Leading zeros are dropped from the digits
  // shown, and at most 12 are kept: 12 digits appear whole, a 13th turns into "...". The runs of
  // 9000 digits are longer than the 8192 bytes the window holds at once.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"R#:32768·\r\n", "1 32768 start"},
      {"R#:0000040000·\r\n", "1 40000 start"},
      {"R#:123456789012·\r\n", "1 123456789012 start"},
      {"R#:1234567890123·\r\n", "1 123456789012... start"},
      {"R#:" + std::string(9000, '0') + "99999·\r\n", "1 99999 start"},
      {"R#:" + std::string(9000, '7') + "·\r\n", "1 777777777777... start"},
  };
  for (const auto& [data, expected] : cases) {
    ScanHarness scan;
    const Heard heard = scan.ScanOne(data);
    // Only the first 30 bytes label a failure, as two of the inputs are over 9000 bytes long.
    EXPECT_EQ(heard.tooLarge, std::vector<std::string>{expected}) << data.substr(0, 30);
    EXPECT_EQ(heard.lines, std::vector<std::string>{"Irregular `R#:' field?<TAB>0<TAB>-1"});
  }
}

TEST(AnomalyScanTest, AFieldWhoseDigitsRunBeyondTheWindowIsToldOnceReadToItsEnd) {
  ScanHarness scan;
  const std::string digits = std::string(10000, '0') + "42";
  // The field begins after 7 + 6 = 13 bytes, at position 14, and its 10002 digits span more than
  // two blocks. The tilde stands at 13 + 3 + 10002 + 3 = 10021.
  const Heard heard = scan.ScanOne("R#:5·\r\n«PG»\r\nR#:" + digits + "·\r\n~");
  ASSERT_EQ(heard.fields.size(), 2u);
  EXPECT_EQ(heard.fields[1], (NumberField{14, FieldOutcome::kNumber, 42, true}));
  // The tilde after it already carries the new number.
  EXPECT_EQ(heard.lines,
            std::vector<std::string>{"Tilde<TAB>" + std::to_string(13 + 3 + digits.size() + 3) +
                                     "<TAB>42"});
}

}  // namespace
}  // namespace korvald::check
