/*
 * Picks sections, lines and the clock out of a report by searching for fixed byte strings, without
 * parsing the rest. The clock is located once, by FindClock, as offsets into the report;
 * WithoutClock cuts or collapses that stretch, while MaskClock first checks its form and moment
 * and then overwrites it. A piece that is absent gives nullopt, an empty list or a failed
 * assertion, not an exception.
 */
#include "report_reading.h"

#include <regex>

namespace korvald::testing {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// The bytes Cp437() makes of «LD-». A section's name stands between two of these.
constexpr std::string_view kSectionRule =
    "\xAE"
    "LD-"
    "\xAF";
constexpr std::string_view kColumnHeading = "Condition\tfileposition\tRec#\r\n\r\n";
constexpr std::string_view kDateLead = "Date:\t";
constexpr std::string_view kTimeLead = "Time:\t";

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One line of the report: where it starts, how long it is without its
// line end, and whether it has one.
struct Line {
  std::size_t begin = 0;
  std::size_t length = 0;
  bool ended = false;

  std::size_t End() const { return begin + length; }
};

// The first line at or after `from` that starts with `lead` right after a
// line end.
std::optional<Line> FindLine(std::string_view report, std::string_view lead, std::size_t from) {
  // The line end is part of the search text, so a lead in the middle of a line does not match, and
  // neither does one at the very start of the report.
  const std::size_t at = report.find(std::string(kLineEnd) + std::string(lead), from);
  if (at == std::string_view::npos) return std::nullopt;
  Line line;
  line.begin = at + kLineEnd.size();
  const std::size_t end = report.find(kLineEnd, line.begin);
  line.ended = end != std::string_view::npos;
  // A line cut off by the end of the report runs to the last byte, with `ended` false.
  line.length = (line.ended ? end : report.size()) - line.begin;
  return line;
}

struct Clock {
  std::optional<Line> date;
  std::optional<Line> time;  // looked for only after the Date line
};

Clock FindClock(std::string_view report) {
  Clock c;
  c.date = FindLine(report, kDateLead, 0);
  // Searching from the start of the Date line is enough: the CR LF that ends it is also the one
  // that must stand before a Time line directly below.
  if (c.date) c.time = FindLine(report, kTimeLead, c.date->begin);
  return c;
}

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// tm_wday and tm_mon count from 0 and index the tables; tm_year counts from 1900, so 100 prints as
// 2000. The day is not padded: 5 stays "5".
std::string DateLine(const std::tm& t) {
  return std::string(kDateLead) + kDayNames[t.tm_wday] + ", " + kMonthNames[t.tm_mon] + " " +
         std::to_string(t.tm_mday) + ", " + std::to_string(t.tm_year + 1900);
}

// The time line without its hundredths.
std::string TimeLineToSeconds(const std::tm& t) {
  return std::string(kTimeLead) + TwoDigits(t.tm_hour) + ":" + TwoDigits(t.tm_min) + ":" +
         TwoDigits(t.tm_sec);
}

::testing::AssertionResult ClockForm(const std::string& dateText, const std::string& timeText) {
  // Compiled once, on first use. regex_match needs the whole text to fit, so extra characters at
  // either end fail too.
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
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ClockMoment(const std::string& dateText, const std::string& timeText,
                                       std::time_t from, std::time_t to) {
  bool dateSeen = false;
  bool timeSeen = false;
  // Both ends of the interval count. Each second in it is formatted as local time and compared
  // with the two texts; a `from` later than `to` matches nothing.
  for (std::time_t t = from; t <= to; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    dateSeen = dateSeen || dateText == DateLine(local);
    // 14 is the six characters of "Time:\t" plus the eight of "HH:MM:SS", so "Time:\t12:34:56.78"
    // is compared without its ".78".
    timeSeen = timeSeen || timeText.compare(0, 14, TimeLineToSeconds(local)) == 0;
  }
  if (dateSeen && timeSeen) return ::testing::AssertionSuccess();
  std::tm local{};
  localtime_r(&from, &local);
  return ::testing::AssertionFailure()
         << "report names " << dateText << " " << timeText << ", the run began at "
         << DateLine(local) << " " << TimeLineToSeconds(local);
}

}  // namespace

std::vector<std::string> SectionNames(std::string_view report) {
  std::vector<std::string> names;
  // Rules are taken in pairs, one before and one after a name. The search resumes behind the
  // closing rule, or that rule would be read as the opening of the next pair. A rule without a
  // partner ends the list.
  for (auto at = report.find(kSectionRule); at != std::string_view::npos;) {
    const auto begin = at + kSectionRule.size();
    const auto end = report.find(kSectionRule, begin);
    if (end == std::string_view::npos) break;
    names.emplace_back(report.substr(begin, end - begin));
    at = report.find(kSectionRule, end + kSectionRule.size());
  }
  return names;
}

std::optional<std::vector<std::string>> SectionLines(std::string_view report,
                                                     std::string_view name) {
  // The whole heading has to match, down to the empty line under the column titles; a section
  // whose heading is cut short counts as absent.
  const std::string heading = std::string(kSectionRule) + std::string(name) +
                              std::string(kSectionRule) + std::string(kLineEnd) +
                              std::string(kLineEnd) + std::string(kColumnHeading);
  const auto at = report.find(heading);
  if (at == std::string_view::npos) return std::nullopt;
  std::vector<std::string> lines;
  for (auto begin = at + heading.size(); begin < report.size();) {
    const auto end = report.find(kLineEnd, begin);
    // Besides the empty line, a line without CR LF ends the section, and that unfinished line is
    // left out.
    if (end == std::string_view::npos || end == begin) break;
    lines.emplace_back(report.substr(begin, end - begin));
    begin = end + kLineEnd.size();
  }
  return lines;
}

std::optional<std::string> LineStartingWith(std::string_view report, std::string_view lead) {
  for (std::size_t begin = 0; begin < report.size();) {
    const auto end = report.find(kLineEnd, begin);
    // With `end` at npos, substr takes the rest of the report, so an unended last line is compared
    // as well, unlike in SectionLines.
    const std::string_view line =
        report.substr(begin, end == std::string_view::npos ? end : end - begin);
    if (line.starts_with(lead)) return std::string(line);
    if (end == std::string_view::npos) break;
    begin = end + kLineEnd.size();
  }
  return std::nullopt;
}

std::string WithoutClock(std::string_view report) {
  const Clock c = FindClock(report);
  if (!c.date) return std::string(report);
  const std::string_view before = report.substr(0, c.date->begin);
  // The Time line's own CR LF is kept after "<clock>", since End() lies before it. Whatever stands
  // between the two lines is replaced with them.
  if (!c.time || !c.time->ended) return std::string(before);
  return std::string(before) + "<clock>" + std::string(report.substr(c.time->End()));
}

::testing::AssertionResult MaskClock(std::string& report, std::time_t from, std::time_t to) {
  const Clock c = FindClock(report);
  if (!c.date || !c.time) {
    return ::testing::AssertionFailure() << "no Date or Time line in the report";
  }
  const std::string dateText = report.substr(c.date->begin, c.date->length);
  const std::string timeText = report.substr(c.time->begin, c.time->length);
  ::testing::AssertionResult checked = ClockForm(dateText, timeText);
  // The form goes first because ClockMoment looks at just the first 14 characters of the time and
  // would accept anything after them. `report` is still unchanged if either check fails.
  if (checked) checked = ClockMoment(dateText, timeText, from, to);
  if (!checked) return checked;
  // The later line first, so that the earlier one's place stays valid.
  report.replace(c.time->begin, c.time->length, std::string(kTimeLead) + "<time>");
  report.replace(c.date->begin, c.date->length, std::string(kDateLead) + "<date>");
  return ::testing::AssertionSuccess();
}

}  // namespace korvald::testing
