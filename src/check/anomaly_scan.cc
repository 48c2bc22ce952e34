#include "check/anomaly_scan.h"

#include "check/field_log.h"
#include "check/record_field.h"
#include "check/stop_bytes.h"
#include "common/bytes.h"
#include "common/file_names.h"
#include "common/io_failure.h"
#include "window/progress.h"
#include "window/walk.h"

namespace korvald::check {
namespace {

constexpr std::string_view kOddLineFeed = "Odd LineFeed";
constexpr std::string_view kOddLineEnd = "Odd field/record end";
constexpr std::string_view kOddCarriageReturn = "Odd Carriage Return";
constexpr std::string_view kTilde = "Tilde";
constexpr std::string_view kIrregularFieldText = "Irregular `R#:' field?";
constexpr std::string_view kFieldInOddSpotText = "`R#:' in odd spot";
// The bracket itself is not written: it stands as 0xFF and its hex value.
constexpr std::string_view kColonBeforeOpen = "a `:" KORVALD_ASCII_255 "AE' sequence";
constexpr std::string_view kCloseBeforeFieldEnd =
    "a `" KORVALD_ASCII_255 "AF" KORVALD_FIELD_END "' sequence";
constexpr std::string_view kAscii255Text = "ASCII 255";

constexpr std::string_view kCr = "\r";
constexpr std::string_view kLf = "\n";
constexpr std::string_view kColonText = ":";
constexpr std::string_view kFieldEndText = KORVALD_FIELD_END;
constexpr std::string_view kFieldTail = "#:";

struct Scan {
  window::Window& w;
  UsageTable& usage;
  report::Report& report;
  host::Console& console;
  bool skipAscii255;
  bool atFileStart;
  FieldReading field;
  FieldLog& log;
  // A field in an odd spot, read the harvest's way for the log.
  FieldReading oddField;
};

// `at` is the 1-based position of the byte that set the check off.
void ObserveAt(Scan& s, std::string_view text, std::int64_t at) {
  report::ReportObservation(s.report, text, at - 1, s.usage.lastRecordNumber);
}

void Observe(Scan& s, std::string_view text) { ObserveAt(s, text, window::CurrentOffset(s.w)); }

void CheckCarriageReturn(Scan& s) {
  s.atFileStart = false;
  const bool fieldEnd = window::MatchesAt(s.w, -1, kFieldEndText);
  const bool recordEnd = window::MatchesAt(s.w, -4, common::kPageCode);
  if (!fieldEnd && !recordEnd) Observe(s, kOddLineEnd);
  if (recordEnd) MarkIfDeleted(s.usage, window::CurrentOffset(s.w));
  if (!window::MatchesAt(s.w, 1, kLf)) Observe(s, kOddCarriageReturn);
}

// True when `field`, just read, which gave kIrregularField, was closed by
// the field end and worth more than a record number: the field reader
// showed "ERROR" for it (or would have), and the harvest will again. The
// byte that ended its digits was read a moment ago, so the window still
// holds it.
bool ClosedButTooLarge(window::Window& w, const FieldReading& field) {
  if (!CannotBeARecordNumber(field)) return false;
  const std::int64_t blockStart = (w.blockNumber - 1) * window::kBlockSize;
  return window::ByteAt(w, field.nextOffset - blockStart) == common::kFieldEnd;
}

// Logs a field read to its end as the harvest will read it.
void LogAsTheHarvestReads(Scan& s, std::int16_t n, const FieldReading& field) {
  if (n > 0) {
    LogField(s.log, field.fieldOffset, n);
  } else if (n == kIrregularField && ClosedButTooLarge(s.w, field)) {
    LogField(s.log, field.fieldOffset, kTooLargeField);
  }
}

// What a field read gives, counted or observed at the field's "R", and
// logged as the harvest will read it.
void FinishRecordField(Scan& s, std::int16_t n, std::int64_t fieldAt) {
  if (n == kFieldPending) return;
  if (n > 0) CountRecordNumber(s.usage, n, fieldAt);
  if (n >= 0) {
    LogAsTheHarvestReads(s, n, s.field);
    if (n == kIrregularField) ObserveAt(s, kIrregularFieldText, fieldAt);
    return;
  }
  // The harvest reads the field that the scan leaves unread here.
  const std::int16_t odd = ReadRecordNumberQuietly(s.w, s.oddField);
  if (odd != kFieldPending) LogAsTheHarvestReads(s, odd, s.oddField);
  ObserveAt(s, kFieldInOddSpotText, fieldAt);
}

void CheckRecordField(Scan& s) {
  if (!window::MatchesAt(s.w, 1, kFieldTail)) return;
  FinishRecordField(s, ReadRecordNumber(s.w, s.atFileStart, s.console, s.field),
                    window::CurrentOffset(s.w));
}

// Once the walk holds more of the file, a digit run that went on beyond
// the window is read on.
void ContinuePendingField(Scan& s) {
  if (s.oddField.pending) {
    const std::int16_t odd = ContinueRecordNumberQuietly(s.w, s.oddField);
    if (odd != kFieldPending) LogAsTheHarvestReads(s, odd, s.oddField);
  }
  if (!s.field.pending) return;
  FinishRecordField(s, ContinueRecordNumber(s.w, s.console, s.field), s.field.fieldOffset);
}

void ScanByte(Scan& s, std::uint8_t b) {
  switch (b) {
    case common::kLineFeed:
      if (!window::MatchesAt(s.w, -1, kCr)) Observe(s, kOddLineFeed);
      break;
    case common::kCarriageReturn: CheckCarriageReturn(s); break;
    case common::kTilde: Observe(s, kTilde); break;
    case common::kRecordMarker: CheckRecordField(s); break;
    case common::kCodeOpen:
      if (window::MatchesAt(s.w, -1, kColonText)) Observe(s, kColonBeforeOpen);
      break;
    case common::kCodeClose:
      if (window::MatchesAt(s.w, 1, kFieldEndText)) Observe(s, kCloseBeforeFieldEnd);
      break;
    case common::kAscii255:
      if (!s.skipAscii255) Observe(s, kAscii255Text);
      break;
    default: break;
  }
}

}  // namespace

void ScanFile(const ScanTarget& target, window::Window& w, UsageTable& usage,
              report::Report& report, host::Console& console) {
  // Too large for the stack. Marked full, so nothing is ever written to it.
  static FieldLog unused;
  InitFieldLog(unused);
  unused.full = true;
  ScanFile(target, w, usage, report, console, unused);
}

void ScanFile(const ScanTarget& target, window::Window& w, UsageTable& usage,
              report::Report& report, host::Console& console, FieldLog& log) {
  report::WriteFileSection(report, target.name);
  host::ShowStatus(console,
                   common::StatusPath("Scanning file ", target.directory, target.name).View());
  BeginFileUsage(usage);
  BeginFileLog(log, target.name, target.file);
  const std::int64_t readBefore = w.bytesRead;
  Scan s{w, usage, report, console, target.skipAscii255, true, {}, log, {}};
  // ScanByte acts only at the bytes the kScan rule marks and at the CR
  // that ends the file's first line: until that CR, kScanFirstLine marks
  // every CR as well.
  const auto findStops = [&s](std::uint8_t* bytes, std::int32_t size, std::int32_t from,
                              std::int32_t to, std::uint16_t* out) {
    const StopRule rule = s.atFileStart ? StopRule::kScanFirstLine : StopRule::kScan;
    return FindStops(rule, bytes, size, from, to, out);
  };
  const auto scanByte = [&s](std::uint8_t b) { ScanByte(s, b); };
  const auto passedOver = [](const std::uint8_t*, std::int32_t) {};
  window::Progress progress = window::StartProgress(console, target.file);
  const auto atPrefetch = [&s, &progress, &w] {
    ContinuePendingField(s);
    window::TickProgress(progress, w);
  };
  window::Walk(w, target.file, findStops, scanByte, passedOver, atPrefetch);
  EndFileLog(log, w.bytesRead - readBefore);
  report::EndFileSection(report);
  common::CloseOrFail(target.file, common::sites::kCloseScannedFile);
}

}  // namespace korvald::check
