#include "run/presenter.h"

#include "common/bounded_text.h"
#include "common/decimal.h"
#include "common/file_names.h"

namespace korvald::run {
namespace {

constexpr std::string_view kTooLargeLine = "ERROR";
constexpr std::string_view kFormatHint = "Format: KORVALD [QARBO*.dat file directory]";

// The found names as runs: "QARBO003.DAT, QARBO005.DAT to QARBO007.DAT".
common::BoundedText<1024> RunsOfNames(const NamesBeyond& beyond, int from,
                                      std::string_view extension) {
  common::BoundedText<1024> found;
  int runStart = -1;
  const auto endRun = [&](int last) {
    if (runStart < 0) return;
    if (found.length > 0) common::Append(found, ", ");
    common::Append(found, common::MakeDataFileName(runStart, extension).View());
    if (last > runStart) {
      common::Append(found, " to ");
      common::Append(found, common::MakeDataFileName(last, extension).View());
    }
    runStart = -1;
  };
  for (int n = from; n <= kLastFileNumberLookedFor + 1; ++n) {
    if (n <= kLastFileNumberLookedFor && beyond[static_cast<std::size_t>(n)]) {
      if (runStart < 0) runStart = n;
    } else {
      endRun(n - 1);
    }
  }
  return found;
}

}  // namespace

void ShowScanning(host::Console& c, std::string_view directory, std::string_view name) {
  host::ShowStatus(c, common::StatusPath("Scanning file ", directory, name).View());
}

void ShowHarvesting(host::Console& c, std::string_view directory, std::string_view name) {
  host::ShowStatus(c, common::StatusPath("Harvesting file ", directory, name).View());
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
  common::Append(line, " is above 32767");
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

void SayWhatLiesBeyond(host::Console& c, const NamesBeyond& beyond, int missing,
                       std::string_view extension, std::string_view notDone) {
  std::size_t count = 0;
  for (const bool there : beyond) count += there ? 1 : 0;
  if (count == 0) return;
  const bool one = count == 1;
  common::BoundedText<1200> line =
      common::Join<1200>(RunsOfNames(beyond, missing + 1, extension).View(),
                         one ? " exists beyond the missing " : " exist beyond the missing ",
                         common::MakeDataFileName(missing, extension).View(),
                         one ? " and was not " : " and were not ");
  common::Append(line, notDone);
  host::ConsoleLine(c, line.View());
}

void SayWhatWasFound(host::Console& c, const RunTally& t) {
  common::BoundedText<512> line;
  const auto number = [&](std::int64_t v) { common::Append(line, common::Decimal(v).View()); };
  const auto text = [&](std::string_view s) { common::Append(line, s); };
  text(common::kReportFileName);
  text(": ");
  number(t.filesScanned);
  text(t.filesScanned == 1 ? " file, " : " files, ");
  number(t.observations);
  text(t.observations == 1 ? " observation; " : " observations; ");
  if (!t.anyRecordNumber) {
    text("no record numbers");
  } else {
    text("record numbers ");
    number(t.lowestRecord);
    text("-");
    number(t.highestRecord);
    text(": ");
    number(t.unused);
    text(" unused, ");
    number(t.duplicates);
    text(" used more than once, ");
    number(t.deleted);
    text(" marked");
  }
  if (t.duplicates > 0) {
    text("; ");
    text(common::kDuplicatesFileName);
    text(": ");
    number(t.recordsHarvested);
    text(t.recordsHarvested == 1 ? " record" : " records");
  } else if (t.oldDuplicatesFile) {
    text("; ");
    text(common::kDuplicatesFileName);
    text(" is from an earlier run");
  }
  host::ConsoleLine(c, line.View());
}

}  // namespace korvald::run
