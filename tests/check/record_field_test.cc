#include "check/record_field.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "window/walk.h"

namespace korvald::check {
namespace {

using korvald::testing::Cp437;
using korvald::testing::ReadFile;
using korvald::testing::TempDir;
using korvald::testing::WriteFile;

struct FieldCase {
  std::string before;  // bytes in front of the field's "R"
  std::string field;   // from the "R" to the end of the file
  bool atFileStart;
  std::int16_t expected;
  bool showsError;
};

class RecordFieldTest : public ::testing::Test {
 protected:
  // Reads the field at the first "R" after `before` and what the console got.
  std::pair<std::int16_t, std::string> Read(const FieldCase& c) {
    const std::string data = dir_ / "DATA";
    const std::string console = dir_ / "CONSOLE";
    const std::string bytes = Cp437(c.before) + Cp437(c.field);
    WriteFile(data, bytes);
    const int fd = open(data.c_str(), O_RDONLY);
    const int consoleFd = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    host::Console out;
    host::AttachConsole(out, consoleFd, false);
    window::Window w;
    window::InitWindow(w);
    const std::int64_t at = static_cast<std::int64_t>(Cp437(c.before).size()) + 1;
    std::int16_t result = 99;
    FieldReading field{};
    window::WalkEveryByte(
        w, fd,
        [&](std::uint8_t) {
          if (window::CurrentOffset(w) == at) result = ReadRecordNumber(w, c.atFileStart, out, field);
        },
        [&] {
          if (field.pending) result = ContinueRecordNumber(w, out, field);
        });
    EXPECT_FALSE(field.pending) << "still pending at the end of the walk";
    close(fd);
    close(consoleFd);
    return {result, ReadFile(console)};
  }

  TempDir dir_;
};

TEST_F(RecordFieldTest, ClassifiesFieldsByPlacementAndDigits) {
  const std::string kAfterRecord = "R#:1·\r\nx·\r\n«PG»\r\n";
  const std::string k5Digits = "R#:32768·";
  const std::vector<FieldCase> cases = {
      // Placement.
      {kAfterRecord, "R#:42·\r\n", false, 42, false},
      {"", "R#:42·\r\n", true, 42, false},
      {"text ", "R#:42·\r\n", false, kFieldInOddSpot, false},
      {"text ", "R#:42·\r\n", true, 42, false},
      {"«PG»\n\r", "R#:42·", false, kFieldInOddSpot, false},
      {"PG»\r\n", "R#:42·", false, kFieldInOddSpot, false},
      // Digits.
      {"", "R#:·", true, kIrregularField, false},
      {"", "R#:4x2·", true, kIrregularField, false},
      {"", "R#:42\r\n", true, kIrregularField, false},
      {"", "R#:42", true, kIrregularField, false},
      {"", "R#:", true, kIrregularField, false},
      {"", "R#:42ÿ", true, kIrregularField, false},
      {"", "R#:1·", true, 1, false},
      {"", "R#:32767·", true, 32767, false},
      {"", k5Digits, true, kIrregularField, true},
      {"", "R#:99999·", true, kIrregularField, true},
      {"", "R#:0·", true, kIrregularField, false},
      {"", "R#:00000·", true, kIrregularField, false},
      // The whole digit run is the value, however long.
      {"", "R#:000042·", true, 42, false},
      {"", "R#:0000000000000000000007·", true, 7, false},
      {"", "R#:1234567·", true, kIrregularField, true},
      {"", "R#:" + std::string(3000, '9') + "·", true, kIrregularField, true},
  };
  for (const FieldCase& c : cases) {
    const auto [result, console] = Read(c);
    EXPECT_EQ(result, c.expected) << c.before << c.field.substr(0, 40);
    EXPECT_EQ(console, c.showsError ? "ERROR\n" : "") << c.before << c.field.substr(0, 40);
  }
}

TEST_F(RecordFieldTest, ReadsDigitsAcrossTheBlockBoundary) {
  for (std::size_t lead : {4090u, 4093u, 4095u, 2040u}) {
    const std::string before = "R#:1·\r\n" + std::string(lead - 11, 'x') + "«PG»\r\n";
    const auto [result, console] = Read({before, "R#:12345·", false, 12345, false});
    EXPECT_EQ(result, 12345) << "field at " << lead;
  }
}

TEST_F(RecordFieldTest, ReadsTheWholeDigitRunHoweverFarItGoes) {
  const std::string kLead(3000, 'x');  // starts the field late in block 1
  const std::vector<FieldCase> cases = {
      // Ends in the next block, read early.
      {"", "R#:" + std::string(5000, '0') + "321·", true, 321, false},
      // Ends beyond the two blocks held when the field is met.
      {"", "R#:" + std::string(10000, '0') + "42·", true, 42, false},
      {kLead, "R#:" + std::string(10000, '0') + "42·\r\n", true, 42, false},
      {"", "R#:" + std::string(8188, '0') + "7·", true, 7, false},
      {"", "R#:" + std::string(9000, '1') + "·", true, kIrregularField, true},
      {"", "R#:" + std::string(20000, '0') + "·", true, kIrregularField, false},
      {"", "R#:" + std::string(10000, '5') + "x·", true, kIrregularField, false},
      // Runs to the end of the file, also one of whole blocks.
      {"", "R#:" + std::string(10000, '3'), true, kIrregularField, false},
      {"", "R#:" + std::string(3 * 4096 - 3, '3'), true, kIrregularField, false},
  };
  for (const FieldCase& c : cases) {
    const auto [result, console] = Read(c);
    EXPECT_EQ(result, c.expected) << c.before.size() << " + " << c.field.size();
    EXPECT_EQ(console, c.showsError ? "ERROR\n" : "") << c.before.size() << " + " << c.field.size();
  }
}

}  // namespace
}  // namespace korvald::check
