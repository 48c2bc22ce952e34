/*
 * Words what the run tells the user and hands it to the host console. The state of the work goes
 * out through ShowStatus, with the file's place in the pass while scanning or harvesting;
 * findings, failures and the verdict go out through ConsoleLine. Nothing is kept between calls, so
 * the order of the messages is the caller's. SayWhatLiesBeyond relies on NamesFound to fold the
 * names past a gap into a short list.
 */
#include "run/presenter.h"

#include "common/bounded_text.h"
#include "common/decimal.h"
#include "common/file_names.h"

namespace korvald::run {
namespace {

constexpr std::string_view kTooLargeLine = "ERROR";
constexpr std::string_view kFormatHint = "Format: KORVALD [QARBO*.dat file directory]";

// Beyond this many items (a name, or a run "A to B") the gap line gives
// the count and the first and last names instead of the list.
constexpr int kListedItems = 4;

// The names found (`past` counts them), as runs of consecutive numbers:
// "QARBO003.DAT, QARBO005.DAT to QARBO007.DAT"; when there are more than
// kListedItems, "9 files from QARBO003.DAT to QARBO998.DAT".
common::BoundedText<256> NamesFound(const NamesBeyond& beyond, const NamesPastGap& past,
                                    std::string_view extension) {
  struct Run {
    int first;
    int last;
  };
  std::array<Run, kListedItems> runs{};
  int runCount = 0;
  int previous = 0;
  for (int n = past.first; n <= past.last; ++n) {
    if (!beyond[static_cast<std::size_t>(n)]) continue;
    // The runCount test matters for number 1: it would otherwise seem to follow the initial
    // previous of 0 and extend a run that does not exist.
    const bool continuesRun = runCount > 0 && n == previous + 1;
    previous = n;
    // Once a fifth run has begun, its later names change nothing, since runs has no slot for it.
    if (continuesRun && runCount <= kListedItems) {
      runs[static_cast<std::size_t>(runCount - 1)].last = n;
    } else if (!continuesRun) {
      // A fifth run is counted but not stored; the count alone then selects the short form below.
      if (runCount < kListedItems) runs[static_cast<std::size_t>(runCount)] = {n, n};
      ++runCount;
    }
  }
  const auto name = [&](int n) { return common::MakeDataFileName(n, extension); };
  common::BoundedText<256> text;
  // Names 3, 5, 7, 9 and 11 make five runs, so the text becomes "5 files from QARBO003.DAT to
  // QARBO011.DAT". The number given is of files, not of runs.
  if (runCount > kListedItems) {
    common::Append(text, common::Decimal(past.count).View());
    common::Append(text, " files from ");
    common::Append(text, name(past.first).View());
    common::Append(text, " to ");
    common::Append(text, name(past.last).View());
    return text;
  }
  for (int i = 0; i < runCount; ++i) {
    const Run& r = runs[static_cast<std::size_t>(i)];
    if (i > 0) common::Append(text, ", ");
    common::Append(text, name(r.first).View());
    // A single name has first equal to last and stands alone; two neighbours already read "A to
    // B".
    if (r.last > r.first) {
      common::Append(text, " to ");
      common::Append(text, name(r.last).View());
    }
  }
  return text;
}

}  // namespace

void ShowScanning(host::Console& c, std::string_view directory, std::string_view name,
                  host::FilePlace place) {
  host::ShowStatus(c, common::StatusPath("Scanning file ", directory, name).View(), place);
}

void ShowHarvesting(host::Console& c, std::string_view directory, std::string_view name,
                    host::FilePlace place) {
  host::ShowStatus(c, common::StatusPath("Harvesting file ", directory, name).View(), place);
}

void ShowReportingRecordUse(host::Console& c) {
  host::ShowStatus(c, "Reporting on record number use...");
}

void ShowClosingReport(host::Console& c, std::string_view directory) {
  host::ShowStatus(c, common::StatusPath("Closing ", directory, common::kReportFileName).View());
}

void SayTooLargeField(host::Console& c, std::string_view name, std::int64_t offset,
                      std::string_view digits, Pass pass) {
  common::BoundedText<160> line = common::Join<160>(kTooLargeLine, ": ", name, " at ");
  common::Append(line, common::Decimal(offset).View());
  common::Append(line, ": record number ");
  common::Append(line, digits);
  // 32767 is the largest value a signed 16-bit record number can hold.
  common::Append(line, " is above 32767");
  // Both passes can meet the same field; the ending tells the harvest's line from the scan's.
  if (pass == Pass::kHarvest) common::Append(line, " (copying repeated records)");
  host::ConsoleLine(c, line.View());
}

void SayCannotFindDirectory(host::Console& c, std::string_view directory) {
  host::ConsoleLine(c, common::Join("Cannot find directory ", directory).View());
}

void SayNoFirstDataFile(host::Console& c, std::string_view name, std::string_view directory) {
  host::ConsoleLine(c, common::Join("No ", name, " found in ", directory).View());
  host::ConsoleLine(c, kFormatHint);
}

void SayCountsAsMissing(host::Console& c, std::string_view name, std::string_view why) {
  host::ConsoleLine(
      c, common::Join<512>(name, " cannot be read (", why, "); it counts as missing").View());
}

void SayWhatLiesBeyond(host::Console& c, const NamesBeyond& beyond, const NamesPastGap& past,
                       std::string_view extension, std::string_view notDone) {
  // With no name found, first and last have no meaning, so NamesFound must not be reached.
  if (past.count == 0) return;
  // Singular or plural follows the number of files: one run of three names still takes "exist" and
  // "were".
  const bool one = past.count == 1;
  common::BoundedText<512> line =
      common::Join<512>(NamesFound(beyond, past, extension).View(),
                        one ? " exists beyond the missing " : " exist beyond the missing ",
                        common::MakeDataFileName(past.missing, extension).View(),
                        one ? " and was not " : " and were not ");
  // The caller's word ends the sentence, as in "QARBO003.DAT exists beyond the missing
  // QARBO001.DAT and was not checked".
  common::Append(line, notDone);
  host::ConsoleLine(c, line.View());
}

void SayVerdict(host::Console& c, std::string_view line) { host::ConsoleLine(c, line); }

}  // namespace korvald::run
