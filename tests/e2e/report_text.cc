/*
 * Composes fixed passages of a report on QARRBO*.DAT files as byte strings. Heading, Section and
 * SummaryOfRecordOne only list their lines; Doc converts them and adds the line ends, so the
 * passages can be joined with +.
 */
#include "report_text.h"

#include "test_support.h"

namespace korvald::e2e {

// The last line gets its CR LF too; an empty list gives an empty string.
std::string Doc(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) out += testing::Cp437(line) + "\r\n";
  return out;
}

std::string Heading(std::string_view location, bool ascii255Checked) {
  // Doc receives only views, so this string has to live until it returns.
  const std::string locationLine = "Location:\t" + std::string(location);
  return Doc({"«FF255»«PT10»«TS20»«TW79»Report on QARRBO*.DAT files",
              "",
              locationLine,
              "Date:\t<date>",
              "Time:\t<time>",
              "",
              ascii255Checked ? "Check switches:\tChecking ASCII 255 is ON"
                              : "Check switches:\tChecking ASCII 255 is OFF",
              "\tAll other checks are ON",
              "",
              "«TS35R,50R»«LD=» Miscellaneous observations «LD=»",
              ""});
}

// The blank lines at both ends belong to the section.
std::string Section(std::string_view name) {
  const std::string title = "«LD-»" + std::string(name) + "«LD-»";
  return Doc({"", title, "", "Condition\tfileposition\tRec#", ""});
}

// Fits only a run whose sole record number is 1, used once and not marked for deletion: the range
// is 1 to 1 and all three counts are 0.
std::string SummaryOfRecordOne() {
  return Doc({"",
              "«LD=» Record number use «LD=»",
              "«TS25»«IP0,#1»",
              "Range\t1 ─ 1",
              "",
              "Unused:\t«MDUL»Count: 0«MDNM»",
              "",
              "Used more than once:\t«MDUL»Count: 0«MDNM»",
              "",
              "Marked for deletion:\t«MDUL»Count: 0«MDNM»",
              ""});
}

}  // namespace korvald::e2e
