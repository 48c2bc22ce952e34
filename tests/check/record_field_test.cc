#include "check/record_field.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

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
    run::Console out;
    run::AttachConsole(out, consoleFd, false);
    window::Window w;
    window::InitWindow(w);
    const std::int64_t at = static_cast<std::int64_t>(Cp437(c.before).size()) + 1;
    std::int16_t result = 99;
    window::WalkFile(w, fd, [&](std::uint8_t) {
      if (window::CurrentOffset(w) == at) result = ReadRecordNumber(w, c.atFileStart, out);
    });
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
  // A run of digits that starts early in a block and ends in the next one.
  const auto [result, console] =
      Read({"", "R#:" + std::string(5000, '0') + "321·", true, 321, false});
  EXPECT_EQ(result, 321);
}

}  // namespace
}  // namespace korvald::check
