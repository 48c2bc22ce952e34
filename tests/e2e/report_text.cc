#include "report_text.h"

#include <regex>

#include "test_support.h"

namespace korvald::e2e {
namespace {

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string DateLine(const std::tm& t) {
  return std::string("Date:\t") + kDayNames[t.tm_wday] + ", " + kMonthNames[t.tm_mon] + " " +
         std::to_string(t.tm_mday) + ", " + std::to_string(t.tm_year + 1900);
}

// The time line without its hundredths.
std::string TimeLineToSeconds(const std::tm& t) {
  return "Time:\t" + TwoDigits(t.tm_hour) + ":" + TwoDigits(t.tm_min) + ":" + TwoDigits(t.tm_sec);
}

// Finds the line that starts with `lead` right after a line end; npos if none.
std::size_t FindLine(const std::string& report, const std::string& lead, std::size_t& length) {
  const std::size_t at = report.find("\r\n" + lead);
  if (at == std::string::npos) return at;
  const std::size_t start = at + 2;
  const std::size_t end = report.find("\r\n", start);
  length = (end == std::string::npos ? report.size() : end) - start;
  return start;
}

}  // namespace

std::string Doc(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) out += testing::Cp437(line) + "\r\n";
  return out;
}

std::string Heading(std::string_view location, bool ascii255Checked) {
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

std::string Section(std::string_view name) {
  const std::string title = "«LD-»" + std::string(name) + "«LD-»";
  return Doc({"", title, "", "Condition\tfileposition\tRec#", ""});
}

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

std::string Record(int n, std::string_view title) {
  return testing::Cp437("R#:" + std::to_string(n) + "·Title·" + std::string(title) +
                        "·\r\n«PG»\r\n");
}

::testing::AssertionResult MaskClock(std::string& report, std::time_t from, std::time_t to) {
  std::size_t dateLength = 0;
  std::size_t timeLength = 0;
  const std::size_t date = FindLine(report, "Date:\t", dateLength);
  const std::size_t time = FindLine(report, "Time:\t", timeLength);
  if (date == std::string::npos || time == std::string::npos) {
    return ::testing::AssertionFailure() << "no Date or Time line in the report";
  }
  const std::string dateText = report.substr(date, dateLength);
  const std::string timeText = report.substr(time, timeLength);
  static const std::regex kDateForm(
      "Date:\t(Sun|Mon|Tue|Wed|Thu|Fri|Sat), (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "[1-9][0-9]?, [1-9][0-9]*");
  static const std::regex kTimeForm("Time:\t[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{2}");
  if (!std::regex_match(dateText, kDateForm)) {
    return ::testing::AssertionFailure() << "Date line has the wrong form: " << dateText;
  }
  if (!std::regex_match(timeText, kTimeForm)) {
    return ::testing::AssertionFailure() << "Time line has the wrong form: " << timeText;
  }
  bool dateSeen = false;
  bool timeSeen = false;
  for (std::time_t t = from; t <= to; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    dateSeen = dateSeen || dateText == DateLine(local);
    timeSeen = timeSeen || timeText.compare(0, 14, TimeLineToSeconds(local)) == 0;
  }
  if (!dateSeen || !timeSeen) {
    std::tm local{};
    localtime_r(&from, &local);
    return ::testing::AssertionFailure() << "report names " << dateText << " " << timeText
                                         << ", the run began at " << DateLine(local) << " "
                                         << TimeLineToSeconds(local);
  }
  // Replace the later line first so the earlier position stays valid.
  report.replace(time, timeLength, "Time:\t<time>");
  report.replace(date, dateLength, "Date:\t<date>");
  return ::testing::AssertionSuccess();
}

}  // namespace korvald::e2e
