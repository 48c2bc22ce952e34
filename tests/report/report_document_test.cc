/*
 * Compares whole reports byte for byte: the heading, backup lines, file sections and observation
 * lines, including lines that cross buffer fills. Each report is initialised, opened, written to
 * and closed, and then read back from the in-memory database. Expected text is built separately in
 * code page 437, where each guillemet is a single byte.
 */
#include "report/report_document.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

#include "memory_database.h"
#include "test_support.h"

namespace korvald::report {
namespace {

using korvald::testing::Cp437;

// Returns the finished report's bytes. The optional callback runs between opening and closing, and
// being a plain function pointer it accepts only lambdas that capture nothing.
std::string WrittenReport(std::string_view location, bool skip, const DateTime& when,
                          void (*more)(Report&) = nullptr) {
  testing::StartMemoryDatabase();
  static Report r;  // its buffer is large for the stack
  InitReport(r);
  OpenReport(r, location, skip, when);
  if (more != nullptr) more(r);
  CloseReport(r);
  return testing::FileBytes("KORVALD.REP");
}

std::string Heading(std::string_view location, std::string_view date, std::string_view time,
                    std::string_view ascii255) {
  return Cp437("«FF255»«PT10»«TS20»«TW79»Report on QARRBO*.DAT files\r\n\r\n"
               "Location:\t" + std::string(location) + "\r\n"
               "Date:\t" + std::string(date) + "\r\n"
               "Time:\t" + std::string(time) + "\r\n\r\n"
               "Check switches:\tChecking ASCII 255 is " + std::string(ascii255) + "\r\n"
               "\tAll other checks are ON\r\n\r\n"
               "«TS35R,50R»«LD=» Miscellaneous observations «LD=»\r\n\r\n");
}

TEST(ReportDocumentTest, HeadingBytes) {
  struct HeadingCase {
    std::string location;
    bool skip;
    // The values run year, month, day, weekday with Sunday as 0, hour, minute, second, hundredths:
    // 9, 5, 7, 3 prints as 09:05:07.03.
    DateTime when;
    std::string date;
    std::string time;
  };
  const HeadingCase cases[] = {
      {"/home/db", false, {2026, 1, 5, 1, 9, 5, 7, 3}, "Mon, Jan 5, 2026", "09:05:07.03", },
      {"", true, {1999, 12, 31, 5, 23, 59, 59, 99}, "Fri, Dec 31, 1999", "23:59:59.99"},
      {"data", false, {2026, 7, 19, 0, 0, 0, 0, 0}, "Sun, Jul 19, 2026", "00:00:00.00"},
  };
  for (const HeadingCase& c : cases) {
    EXPECT_EQ(WrittenReport(c.location, c.skip, c.when),
              Heading(c.location, c.date, c.time, c.skip ? "OFF" : "ON"))
        << c.date;
  }
}

TEST(ReportDocumentTest, BackupLinesSectionsAndObservations) {
  const std::string body = WrittenReport("x", false, {2026, 1, 5, 1, 9, 5, 7, 3}, [](Report& r) {
    WriteBackupLine(r, "QARBO000.DBK");
    WriteBackupWarning(r);
    WriteFileSection(r, "QARBO000.DAT");
    ReportObservation(r, MakeObservationText("Odd LineFeed"), 471, 12);
    // This offset does not fit a signed 32-bit integer, and the record number -1 is printed as it
    // is.
    ReportObservation(r, MakeObservationText("Tilde"), 3'000'000'000LL, -1);
    EndFileSection(r);
    // A section without observations gets the "Nothing to report" line even though the section
    // before it had two, so the decision is made for each section.
    WriteFileSection(r, "QARBO.DAT");
    EndFileSection(r);
  });
  const std::string heading = Heading("x", "Mon, Jan 5, 2026", "09:05:07.03", "ON");
  // A fatal check, because the substr below throws if the body is shorter than the heading.
  ASSERT_EQ(body.substr(0, heading.size()), heading);
  EXPECT_EQ(body.substr(heading.size()),
            Cp437("QARBO000.DBK exists\r\n"
                  "«MDBO»Rename or move QARBO*.DBK files before running Maintain in Vext!«MDNM»\r\n"
                  "\r\n«LD-»QARBO000.DAT«LD-»\r\n\r\n"
                  "Condition\tfileposition\tRec#\r\n\r\n"
                  "Odd LineFeed\t471\t12\r\n"
                  "Tilde\t3000000000\t-1\r\n"
                  "\r\n«LD-»QARBO.DAT«LD-»\r\n\r\n"
                  "Condition\tfileposition\tRec#\r\n\r\n"
                  "Nothing to report for this file\r\n"));
}

// Lines are built in place in the buffer while a whole one fits, and
// beside it when it does not: either way the bytes are the line's, and the
// report reaches the file in whole buffers. Offsets of every digit count,
// texts up to the longest kept (a longer one is cut).
TEST(ReportDocumentTest, ObservationLinesAcrossBufferFillsKeepTheirBytes) {
  testing::StartMemoryDatabase();
  static Report r;
  InitReport(r);
  OpenReport(r, "x", false, {2026, 1, 5, 1, 9, 5, 7, 3});
  // Taken before the first observation, while the buffer holds just the heading; later the used
  // count covers only bytes not yet written to the file.
  const std::size_t headingSize = r.file.used;
  const std::string longest(kLongestObservationText, 'L');
  // Four texts against five numbers give all 20 pairings before the pattern repeats. The last text
  // must come out the same as the one before it, since its tail is cut.
  const std::string texts[] = {"Tilde", "Irregular `R#:' field?", longest, longest + "cut"};
  const std::int16_t numbers[] = {-1, 0, 9, 10, 32767};
  std::string expected;
  std::int64_t offset = 0;
  for (int line = 0; line < 20000; ++line) {
    const std::string& text = texts[static_cast<std::size_t>(line) % std::size(texts)];
    const std::int16_t number = numbers[static_cast<std::size_t>(line) % std::size(numbers)];
    // Keeps offset * 3 + 1 within 64 bits: at this limit the result is still at least 2 below the
    // maximum.
    constexpr std::int64_t kGrowsUpTo = std::numeric_limits<std::int64_t>::max() / 3 - 1;
    // Offsets grow 1, 4, 13, 40 and so on; past the limit they restart from the current line
    // number, so later rounds use different values.
    offset = offset > kGrowsUpTo ? line : offset * 3 + 1;  // 1 to 19 digits
    ReportObservation(r, MakeObservationText(text), offset, number);
    expected += text.substr(0, kLongestObservationText) + "\t" + std::to_string(offset) + "\t" +
                std::to_string(number) + "\r\n";
  }
  const std::size_t written = testing::FileBytes("KORVALD.REP").size();
  EXPECT_EQ(written % kReportBufferSize, 0u) << "only whole buffers are written before the close";
  // Bytes already in the file plus those still buffered must account for the heading and every
  // line, so nothing is lost or doubled at a buffer fill.
  EXPECT_EQ(written + r.file.used, headingSize + expected.size());
  EXPECT_EQ(r.observations, 20000);
  CloseReport(r);
  EXPECT_EQ(testing::FileBytes("KORVALD.REP").substr(headingSize), expected);
}

}  // namespace
}  // namespace korvald::report
