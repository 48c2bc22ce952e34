/*
 * Writes the report from heading to close through one buffered output file. OpenReport creates the
 * file, registers it as pending output and writes the heading; CloseReport flushes it and ends the
 * registration. In between, each file section starts with WriteFileSection and finishes with
 * EndFileSection, which share reportedSomething to tell whether an observation was written.
 */
#include "report/report_document.h"

#include <cstring>

#include "common/bounded_text.h"
#include "common/bytes.h"
#include "common/decimal.h"
#include "common/file_names.h"

namespace korvald::report {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kTitle = KORVALD_CODE_OPEN "FF255" KORVALD_CODE_CLOSE
    KORVALD_CODE_OPEN "PT10" KORVALD_CODE_CLOSE KORVALD_CODE_OPEN "TS20" KORVALD_CODE_CLOSE
    KORVALD_CODE_OPEN "TW79" KORVALD_CODE_CLOSE "Report on QARRBO*.DAT files";
constexpr std::string_view kObservationsHeading =
    KORVALD_CODE_OPEN "TS35R,50R" KORVALD_CODE_CLOSE KORVALD_CODE_OPEN "LD=" KORVALD_CODE_CLOSE
    " Miscellaneous observations " KORVALD_CODE_OPEN "LD=" KORVALD_CODE_CLOSE;
constexpr std::string_view kBackupWarning =
    KORVALD_CODE_OPEN "MDBO" KORVALD_CODE_CLOSE
    "Rename or move QARBO*.DBK files before running Maintain in Vext!"
    KORVALD_CODE_OPEN "MDNM" KORVALD_CODE_CLOSE;
constexpr std::string_view kSectionRule = KORVALD_CODE_OPEN "LD-" KORVALD_CODE_CLOSE;
constexpr std::string_view kNothingToReport = "Nothing to report for this file";

constexpr std::string_view kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void TwoDigits(Report& r, int value) {
  // 7 becomes "07"; a value outside 0 to 9 is written as it is, so 12 stays "12".
  if (value >= 0 && value < 10) WriteText(r, "0");
  WriteNumber(r, value);
}

void WriteDateTime(Report& r, const DateTime& now) {
  WriteText(r, "Date:\t");
  // The remainder keeps a day of 7 inside the table, where it reads "Sun".
  WriteText(r, kDayNames[static_cast<std::size_t>(now.dayOfWeek % 7)]);
  WriteText(r, ", ");
  // Months count from 1: 1 gives index 0, "Jan", and 12 gives 23 % 12 = 11, "Dec".
  WriteText(r, kMonthNames[static_cast<std::size_t>((now.month + 11) % 12)]);
  WriteText(r, " ");
  WriteNumber(r, now.day);
  WriteText(r, ", ");
  WriteNumber(r, now.year);
  WriteLine(r, "");
  WriteText(r, "Time:\t");
  TwoDigits(r, now.hour);
  WriteText(r, ":");
  TwoDigits(r, now.minute);
  WriteText(r, ":");
  TwoDigits(r, now.second);
  WriteText(r, ".");
  TwoDigits(r, now.hundredths);
  WriteLine(r, "");
}

}  // namespace

void InitReport(Report& r) {
  r.file.file = host::kNoFile;
  r.file.used = 0;
  r.reportOpen = false;
  r.reportedSomething = false;
  r.observations = 0;
  r.pending = {nullptr, nullptr, {}};
}

void OpenReport(Report& r, std::string_view location, bool skipAscii255, const DateTime& now,
                host::AccessBits like) {
  common::CreateOutputFile(r.file, common::kReportFileName,
                           {common::sites::kCreateReport, common::sites::kWriteReport,
                            common::sites::kCloseReport},
                           like);
  r.reportOpen = true;
  // The callback gets the report back through a plain pointer, so r must stay at this address
  // until CloseReport. This has to follow CreateOutputFile, as InitReport does not set the sites
  // copied here.
  r.pending = {&r,
               [](void* owner) { common::WriteOutQuietly(static_cast<Report*>(owner)->file); },
               r.file.sites};
  // Registered before the first heading line, so that the heading too is covered if a later step
  // fails.
  common::SetPendingOutput(&r.pending);
  WriteLine(r, kTitle);
  WriteLine(r, "");
  WriteText(r, "Location:\t");
  WriteLine(r, location);
  WriteDateTime(r, now);
  WriteLine(r, "");
  WriteText(r, "Check switches:\tChecking ASCII 255 is ");
  WriteLine(r, skipAscii255 ? "OFF" : "ON");
  WriteLine(r, "\tAll other checks are ON");
  WriteLine(r, "");
  WriteLine(r, kObservationsHeading);
  WriteLine(r, "");
}

void WriteBackupLine(Report& r, std::string_view name) {
  WriteText(r, name);
  WriteLine(r, " exists");
}

void WriteBackupWarning(Report& r) { WriteLine(r, kBackupWarning); }

void WriteFileSection(Report& r, std::string_view name) {
  WriteLine(r, "");
  WriteText(r, kSectionRule);
  WriteText(r, name);
  WriteLine(r, kSectionRule);
  WriteLine(r, "");
  WriteLine(r, "Condition\tfileposition\tRec#");
  WriteLine(r, "");
  // Forgets the previous file's observations; without this, a file with none would lose its
  // "Nothing to report" line.
  r.reportedSomething = false;
}

void ReportObservationBeside(Report& r, const ObservationText& text, std::int64_t offset,
                             std::int16_t recordNumber) {
  char line[kObservationLineBound];
  // The length argument is what fills line: PutObservationLine runs before PutBytes is entered, so
  // the bytes are there when it reads them.
  common::PutBytes(r.file, reinterpret_cast<const std::uint8_t*>(line),
                   PutObservationLine(line, text, offset, recordNumber));
  // ReportObservation makes the same two updates on its in-place path; keep them alike, or the
  // total would depend on how full the buffer was.
  r.reportedSomething = true;
  ++r.observations;
}

void EndFileSection(Report& r) {
  if (!r.reportedSomething) WriteLine(r, kNothingToReport);
}

void WriteLine(Report& r, std::string_view text) {
  WriteText(r, text);
  WriteText(r, kLineEnd);
}

void WriteText(Report& r, std::string_view text) { common::PutText(r.file, text); }

// The Decimal temporary lives until the end of this statement, so its view stays valid throughout
// WriteText.
void WriteNumber(Report& r, std::int64_t value) { WriteText(r, common::Decimal(value).View()); }

void CloseReport(Report& r) {
  // The flush comes first, while the report is still registered as pending; afterwards the
  // registration must go, since it points at r.
  common::FlushAndClose(r.file);
  common::SetPendingOutput(nullptr);
  r.reportOpen = false;
}

}  // namespace korvald::report
