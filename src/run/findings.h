// Where the findings of the two passes go: the scan's to the report, the
// usage table and the field index, and what either pass must say to the
// console to the presenter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "check/scan_sink.h"
#include "harvest/duplicate_harvest.h"
#include "host/console.h"
#include "records/field_index.h"
#include "records/usage_table.h"
#include "report/report_document.h"

namespace korvald::run {

// The findings' texts as the report copies them, by Finding.
inline constexpr auto kObservationTexts = [] {
  std::array<report::ObservationText, std::size(check::kFindingTexts)> texts{};
  for (std::size_t i = 0; i < texts.size(); ++i)
    texts[i] = report::MakeObservationText(check::kFindingTexts[i]);
  return texts;
}();

// Its member functions are the scan's sink (SinkOf), defined here
// so that the sink's calls reach them directly: one per number field and
// record end, and one per observation.
class ScanFindings {
 public:
  ScanFindings(report::Report& report, records::UsageTable& usage, records::FieldIndex& index,
               host::Console& console, std::string_view name)
      : report_(report), usage_(usage), index_(index), console_(console), name_(name) {}

  // An observation line in the file's section of the report.
  void Observation(check::Finding finding, std::int64_t offset, std::int16_t recordNumber) {
    report::ReportObservation(report_, kObservationTexts[static_cast<std::size_t>(finding)], offset,
                              recordNumber);
  }
  // A number at a record start is counted; every field that can switch
  // harvesting, wherever it stands, is indexed for the harvest.
  void Field(check::NumberField field) {
    switch (field.outcome) {
      case check::FieldOutcome::kNumber:
        if (field.atRecordStart) records::CountRecordNumber(usage_, field.number, field.offset);
        records::IndexField(index_, field.offset, field.number);
        break;
      case check::FieldOutcome::kTooLarge:
      case check::FieldOutcome::kIrregular:
      case check::FieldOutcome::kPending: break;
    }
  }
  void RecordEnd(std::int64_t offset) { records::MarkIfDeleted(usage_, offset); }
  // Indexed for the harvest wherever it stands; said when it stands at a
  // record start, as the field reader of the scan reads only those.
  void TooLargeField(std::int64_t offset, const check::ShownDigits& digits, bool atRecordStart);

  // Fields too large said in this file.
  std::int64_t tooLargeSaid = 0;

 private:
  report::Report& report_;
  records::UsageTable& usage_;
  records::FieldIndex& index_;
  host::Console& console_;
  std::string_view name_;
};

// Its member function is the harvest's sink (SinkOf).
// The scan's sink, with `findings` as its owner.
inline check::ScanSink SinkOf(ScanFindings& findings) {
  return {&findings,
          [](void* o, check::Finding finding, std::int64_t offset, std::int16_t recordNumber) {
            static_cast<ScanFindings*>(o)->Observation(finding, offset, recordNumber);
          },
          [](void* o, check::NumberField field) { static_cast<ScanFindings*>(o)->Field(field); },
          [](void* o, std::int64_t offset) { static_cast<ScanFindings*>(o)->RecordEnd(offset); },
          [](void* o, std::int64_t offset, const check::ShownDigits& digits, bool atRecordStart) {
            static_cast<ScanFindings*>(o)->TooLargeField(offset, digits, atRecordStart);
          }};
}

class HarvestFindings {
 public:
  HarvestFindings(host::Console& console, std::string_view name) : console_(console), name_(name) {}
  void TooLargeField(std::int64_t offset, std::string_view digits);

 private:
  host::Console& console_;
  std::string_view name_;
};

// The harvest's sink, with `findings` as its owner.
inline harvest::HarvestSink SinkOf(HarvestFindings& findings) {
  return {&findings, [](void* o, std::int64_t offset, std::string_view digits) {
            static_cast<HarvestFindings*>(o)->TooLargeField(offset, digits);
          }};
}

}  // namespace korvald::run
