#include "check/record_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_database.h"
#include "test_support.h"
#include "window/walk.h"

namespace korvald::check {
namespace {

using korvald::testing::Cp437;

constexpr FieldOutcome kNumber = FieldOutcome::kNumber;
constexpr FieldOutcome kIrregular = FieldOutcome::kIrregular;
constexpr FieldOutcome kTooLarge = FieldOutcome::kTooLarge;

struct FieldCase {
  std::string before;  // bytes in front of the field's "R"
  std::string field;   // from the "R" to the end of the file
  FieldOutcome expected;
  std::int16_t number = 0;  // for kNumber
};

struct FieldRead {
  FieldOutcome outcome;
  std::int16_t number;
  bool atRecordStart;
};

class RecordFieldTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::StartMemoryDatabase(); }

  // Reads the field at the first "R" after `before`.
  FieldRead Read(const FieldCase& c) {
    testing::PutFile("DATA", Cp437(c.before) + Cp437(c.field));
    const host::FileHandle file = testing::OpenFile("DATA");
    window::Window w;
    window::InitWindow(w);
    const std::int64_t at = static_cast<std::int64_t>(Cp437(c.before).size()) + 1;
    FieldRead result{FieldOutcome::kPending, -9, false};
    FieldReading field{};
    window::WalkEveryByte(
        w, file,
        [&](std::uint8_t) {
          if (window::CurrentOffset(w) != at) return;
          result.atRecordStart = AtRecordStart(w);
          result.outcome = ReadRecordNumber(w, field);
        },
        [&] {
          if (field.pending) result.outcome = ContinueRecordNumber(w, field);
        });
    EXPECT_FALSE(field.pending) << "still pending at the end of the walk";
    EXPECT_EQ(host::CloseFile(file), 0);
    if (result.outcome == kNumber) result.number = RecordNumberOf(field);
    return result;
  }

  void ExpectRead(const FieldCase& c, const std::string& what) {
    const FieldRead r = Read(c);
    EXPECT_EQ(r.outcome, c.expected) << what;
    if (c.expected == kNumber) {
      EXPECT_EQ(r.number, c.number) << what;
    }
  }
};

TEST_F(RecordFieldTest, AFieldStandsAtARecordStartOnlyDirectlyAfterARecordEnd) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"R#:1·\r\nx·\r\n«PG»\r\n", true},
      {"text ", false},
      {"«PG»\n\r", false},
      {"PG»\r\n", false},
      {"«PG»\r\n", true},
      {"", false},  // the start of a file is the scan's to know
  };
  for (const auto& [before, expected] : cases) {
    EXPECT_EQ(Read({before, "R#:42·\r\n", kNumber, 42}).atRecordStart, expected)
        << before;
  }
}

TEST_F(RecordFieldTest, ClassifiesFieldsByTheirDigits) {
  const std::string k5Digits = "R#:32768·";
  const std::vector<FieldCase> cases = {
      // A field is read the same wherever it stands.
      {"text ", "R#:42·\r\n", kNumber, 42},
      {"", "R#:42·\r\n", kNumber, 42},
      // Digits.
      {"", "R#:·", kIrregular},
      {"", "R#:4x2·", kIrregular},
      {"", "R#:42\r\n", kIrregular},
      {"", "R#:42", kIrregular},
      {"", "R#:", kIrregular},
      {"", "R#:42ÿ", kIrregular},
      {"", "R#:1·", kNumber, 1},
      {"", "R#:32767·", kNumber, 32767},
      {"", k5Digits, kTooLarge},
      {"", "R#:99999·", kTooLarge},
      {"", "R#:99999x", kIrregular},  // too large but not closed
      {"", "R#:0·", kIrregular},
      {"", "R#:00000·", kIrregular},
      // The whole digit run is the value, however long.
      {"", "R#:000042·", kNumber, 42},
      {"", "R#:0000000000000000000007·", kNumber, 7},
      {"", "R#:1234567·", kTooLarge},
      {"", "R#:" + std::string(3000, '9') + "·", kTooLarge},
  };
  for (const FieldCase& c : cases) ExpectRead(c, c.before + c.field.substr(0, 40));
}

TEST_F(RecordFieldTest, ReadsDigitsAcrossTheBlockBoundary) {
  for (std::size_t lead : {4090u, 4093u, 4095u, 2040u}) {
    const std::string before = "R#:1·\r\n" + std::string(lead - 11, 'x') + "«PG»\r\n";
    const FieldRead r = Read({before, "R#:12345·", kNumber, 12345});
    EXPECT_EQ(r.outcome, kNumber) << "field at " << lead;
    EXPECT_EQ(r.number, 12345) << "field at " << lead;
    EXPECT_TRUE(r.atRecordStart) << "field at " << lead;
  }
}

TEST_F(RecordFieldTest, ReadsTheWholeDigitRunHoweverFarItGoes) {
  const std::string kLead(3000, 'x');  // starts the field late in block 1
  const std::vector<FieldCase> cases = {
      // Ends in the next block, read early.
      {"", "R#:" + std::string(5000, '0') + "321·", kNumber, 321},
      // Ends beyond the two blocks held when the field is met.
      {"", "R#:" + std::string(10000, '0') + "42·", kNumber, 42},
      {kLead, "R#:" + std::string(10000, '0') + "42·\r\n", kNumber, 42},
      {"", "R#:" + std::string(8188, '0') + "7·", kNumber, 7},
      {"", "R#:" + std::string(9000, '1') + "·", kTooLarge},
      {"", "R#:" + std::string(20000, '0') + "·", kIrregular},
      {"", "R#:" + std::string(10000, '5') + "x·", kIrregular},
      // Runs to the end of the file, also one of whole blocks.
      {"", "R#:" + std::string(10000, '3'), kIrregular},
      {"", "R#:" + std::string(3 * 4096 - 3, '3'), kIrregular},
  };
  for (const FieldCase& c : cases) {
    ExpectRead(c, std::to_string(c.before.size()) + " + " + std::to_string(c.field.size()));
  }
}

}  // namespace
}  // namespace korvald::check
