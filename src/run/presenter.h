// Everything the run shows on the console, in one place: the status texts
// of each step, the lines for what the user must know of the data, and
// the closing line. The checks, the report and the harvest show nothing
// themselves; the run tells this presenter what happened.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "host/console.h"
#include "run/verdict.h"

namespace korvald::run {

// The highest file number looked for beyond the first missing one.
inline constexpr int kLastFileNumberLookedFor = 999;
// Which numbered names exist beyond a missing one, by file number.
using NamesBeyond = std::array<bool, kLastFileNumberLookedFor + 1>;

// `place`: the file's number in the series, of how many, on a terminal.
void ShowScanning(host::Console& c, std::string_view directory, std::string_view name,
                  host::FilePlace place);
void ShowHarvesting(host::Console& c, std::string_view directory, std::string_view name,
                    host::FilePlace place);
void ShowReportingRecordUse(host::Console& c);
void ShowClosingReport(host::Console& c, std::string_view directory);

enum class Pass : std::uint8_t { kScan, kHarvest };

// A record-number field worth more than 32767 in the file `name`, its "R"
// at 0-based `offset`, holding `digits`, met in `pass`: "ERROR: " and the
// facts.
void SayTooLargeField(host::Console& c, std::string_view name, std::int64_t offset,
                      std::string_view digits, Pass pass);

void SayCannotFindDirectory(host::Console& c, std::string_view directory);
// The first data file is missing: there is nothing to check.
void SayNoFirstDataFile(host::Console& c, std::string_view name, std::string_view directory);
// A data or backup name that is there but counts as missing, and why.
void SayCountsAsMissing(host::Console& c, std::string_view name, std::string_view why);
// The names of `extension` in `beyond` that the series, ended at the
// missing number, does not reach (`past` counts them); `notDone` says what
// they were not ("checked", "listed"). Nothing when there are none.
void SayWhatLiesBeyond(host::Console& c, const NamesBeyond& beyond, const NamesPastGap& past,
                       std::string_view extension, std::string_view notDone);

// The verdict (run/verdict.h): the run's last line.
void SayVerdict(host::Console& c, std::string_view line);

}  // namespace korvald::run
