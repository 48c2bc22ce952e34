#include "check/anomaly_scan.h"

#include "check/stop_bytes.h"
#include "common/bytes.h"
#include "window/walk.h"

namespace korvald::check {
namespace {

constexpr std::string_view kCr = "\r";
constexpr std::string_view kLf = "\n";
constexpr std::string_view kColonText = ":";
constexpr std::string_view kFieldEndText = KORVALD_FIELD_END;
constexpr std::string_view kFieldTail = "#:";

struct Scan {
  ScanState& state;
  window::Window& w;
  const ScanSink& sink;
  // Until the file's first CR, a field stands at a record start wherever
  // it is.
  bool atFileStart;
  FieldReading field;
  // The field being read stands at a record start.
  bool fieldAtRecordStart;
};

// `at` is the 1-based position of the byte that set the check off.
void ObserveAt(Scan& s, Finding finding, std::int64_t at) {
  s.sink.observation(s.sink.owner, finding, at - 1, s.state.lastRecordNumber);
}

void Observe(Scan& s, Finding finding) { ObserveAt(s, finding, window::CurrentOffset(s.w)); }

void CheckCarriageReturn(Scan& s) {
  s.atFileStart = false;
  const bool fieldEnd = window::MatchesAt(s.w, -1, kFieldEndText);
  const bool recordEnd = window::MatchesAt(s.w, -4, common::kPageCode);
  if (!fieldEnd && !recordEnd) Observe(s, Finding::kOddLineEnd);
  if (recordEnd) s.sink.recordEnd(s.sink.owner, window::CurrentOffset(s.w));
  if (!window::MatchesAt(s.w, 1, kLf)) Observe(s, Finding::kOddCarriageReturn);
}

// A field that gives no number: rare, so kept out of the common path.
[[gnu::noinline]] void FinishFieldWithoutNumber(Scan& s, FieldOutcome outcome) {
  const std::int64_t at = s.field.fieldOffset;
  const bool counts = s.fieldAtRecordStart;
  if (outcome == FieldOutcome::kTooLarge) {
    s.sink.tooLargeField(s.sink.owner, at, DigitsOf(s.field), counts);
  }
  s.sink.field(s.sink.owner, {at, outcome, 0, counts});
  if (counts) ObserveAt(s, Finding::kIrregularField, at);
}

// A field at a record start counts or is irregular; one anywhere else was
// observed when it was met. Either way the sink hears of it.
void FinishRecordField(Scan& s, FieldOutcome outcome) {
  if (outcome == FieldOutcome::kPending) return;
  if (outcome != FieldOutcome::kNumber) {
    FinishFieldWithoutNumber(s, outcome);
    return;
  }
  const std::int16_t number = RecordNumberOf(s.field);
  if (s.fieldAtRecordStart) s.state.lastRecordNumber = number;
  s.sink.field(s.sink.owner, {s.field.fieldOffset, outcome, number, s.fieldAtRecordStart});
}

void CheckRecordField(Scan& s) {
  if (!window::MatchesAt(s.w, 1, kFieldTail)) return;
  s.fieldAtRecordStart = s.atFileStart || AtRecordStart(s.w);
  if (!s.fieldAtRecordStart) Observe(s, Finding::kFieldInOddSpot);
  FinishRecordField(s, ReadRecordNumber(s.w, s.field));
}

// Once the walk holds more of the file, a digit run that went on beyond
// the window is read on.
void ContinuePendingField(Scan& s) {
  if (s.field.pending) FinishRecordField(s, ContinueRecordNumber(s.w, s.field));
}

void ScanByte(Scan& s, std::uint8_t b) {
  switch (b) {
    case common::kLineFeed:
      if (!window::MatchesAt(s.w, -1, kCr)) Observe(s, Finding::kOddLineFeed);
      break;
    case common::kCarriageReturn: CheckCarriageReturn(s); break;
    case common::kTilde: Observe(s, Finding::kTilde); break;
    case common::kRecordMarker: CheckRecordField(s); break;
    case common::kCodeOpen:
      if (window::MatchesAt(s.w, -1, kColonText)) Observe(s, Finding::kColonBeforeOpen);
      break;
    case common::kCodeClose:
      if (window::MatchesAt(s.w, 1, kFieldEndText)) Observe(s, Finding::kCloseBeforeFieldEnd);
      break;
    case common::kAscii255:
      if (!s.state.skipAscii255) Observe(s, Finding::kAscii255);
      break;
    default: break;
  }
}

}  // namespace

void InitScan(ScanState& s, bool skipAscii255) {
  s.skipAscii255 = skipAscii255;
  s.lastRecordNumber = records::kNoRecordNumber;
}

void ScanFile(ScanState& state, window::Window& w, host::FileHandle file, const ScanSink& sink) {
  Scan s{state, w, sink, true, {}, false};
  // ScanByte acts only at the bytes the kScan rule marks and at the CR
  // that ends the file's first line: until that CR, kScanFirstLine marks
  // every CR as well.
  const auto findStops = [&s](const std::uint8_t* bytes, std::int32_t size, std::int32_t from,
                              std::int32_t to, std::uint16_t* out) {
    const StopRule rule = s.atFileStart ? StopRule::kScanFirstLine : StopRule::kScan;
    return FindStops(rule, bytes, size, from, to, out);
  };
  const auto scanByte = [&s](std::uint8_t b) { ScanByte(s, b); };
  const auto passedOver = [](const std::uint8_t*, std::int32_t) {};
  const auto atPrefetch = [&s] { ContinuePendingField(s); };
  window::Walk(w, file, findStops, scanByte, passedOver, atPrefetch);
}

}  // namespace korvald::check
