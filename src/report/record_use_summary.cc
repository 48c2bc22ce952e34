#include "report/record_use_summary.h"

#include "common/bytes.h"
#include "common/decimal.h"

namespace korvald::report {
namespace {

constexpr std::string_view kSectionTitle =
    KORVALD_CODE_OPEN "LD=" KORVALD_CODE_CLOSE " Record number use " KORVALD_CODE_OPEN
    "LD=" KORVALD_CODE_CLOSE;
constexpr std::string_view kTabStops = KORVALD_CODE_OPEN "TS25" KORVALD_CODE_CLOSE
    KORVALD_CODE_OPEN "IP0,#1" KORVALD_CODE_CLOSE;
constexpr std::string_view kRangeDash = " " KORVALD_RANGE_DASH " ";
constexpr std::string_view kCountOpen = KORVALD_CODE_OPEN "MDUL" KORVALD_CODE_CLOSE "Count: ";
constexpr std::string_view kCountClose = KORVALD_CODE_OPEN "MDNM" KORVALD_CODE_CLOSE;

// A number and a space; the decimal writer may use all of its room.
constexpr std::size_t kEntryRoom = common::kLongestDecimal + 1;

// "n " in place in the report's buffer while there is room for it there,
// else beside it: a list may hold 32767 numbers.
void PutEntry(Report& r, int n) {
  if (std::uint8_t* room = common::RoomFor(r.file, kEntryRoom); room != nullptr) {
    char* at = reinterpret_cast<char*>(room);
    const std::size_t length = common::PutDecimal(at, n);
    at[length] = ' ';
    common::CommitBytes(r.file, length + 1);
    return;
  }
  char entry[kEntryRoom];
  const std::size_t length = common::PutDecimal(entry, n);
  entry[length] = ' ';
  common::PutBytes(r.file, reinterpret_cast<const std::uint8_t*>(entry), length + 1);
}

// One list: its title, every number in the range that `belongs`, each
// followed by a space, then the count and an empty line.
template <typename Belongs>
int WriteNumberList(Report& r, const records::UsageTable& usage, std::string_view title,
                    Belongs belongs) {
  int count = 0;
  WriteText(r, title);
  WriteText(r, "\t");
  for (int n = usage.lowestRecord; n <= usage.highestRecord; ++n) {
    if (!belongs(n)) continue;
    PutEntry(r, n);
    ++count;
  }
  WriteText(r, kCountOpen);
  WriteNumber(r, count);
  WriteLine(r, kCountClose);
  WriteLine(r, "");
  return count;
}

}  // namespace

RecordUseCounts ReportRecordUse(Report& r, const records::UsageTable& usage) {
  WriteLine(r, "");
  WriteLine(r, kSectionTitle);
  WriteLine(r, kTabStops);
  WriteText(r, "Range\t");
  WriteNumber(r, usage.lowestRecord);
  WriteText(r, kRangeDash);
  WriteNumber(r, usage.highestRecord);
  WriteLine(r, "");
  WriteLine(r, "");

  RecordUseCounts counts{};
  counts.unused = WriteNumberList(r, usage, "Unused:",
                                  [&](int n) { return records::Unused(usage, n); });
  counts.duplicates = WriteNumberList(r, usage, "Used more than once:",
                                      [&](int n) { return records::Occurrences(usage, n) > 1; });
  counts.deleted = WriteNumberList(r, usage, "Marked for deletion:",
                                   [&](int n) { return records::Marked(usage, n); });
  return counts;
}

}  // namespace korvald::report
