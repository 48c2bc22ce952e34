#include "run/findings.h"

#include "run/presenter.h"

namespace korvald::run {

void ScanFindings::Observation(check::Finding finding, std::int64_t offset,
                               std::int16_t recordNumber) {
  report::ReportObservation(report_, check::FindingText(finding), offset, recordNumber);
}

void ScanFindings::Field(const check::NumberField& field) {
  switch (field.outcome) {
    case check::FieldOutcome::kNumber:
      if (field.atRecordStart) records::CountRecordNumber(usage_, field.number, field.offset);
      records::IndexField(index_, field.offset, field.number);
      break;
    case check::FieldOutcome::kTooLarge:
      records::IndexField(index_, field.offset, records::kTooLargeEntry);
      break;
    case check::FieldOutcome::kIrregular:
    case check::FieldOutcome::kPending: break;
  }
}

void ScanFindings::RecordEnd(std::int64_t offset) { records::MarkIfDeleted(usage_, offset); }

void ScanFindings::TooLargeField(std::int64_t) { SayTooLargeField(console_); }

void HarvestFindings::TooLargeField(std::int64_t) { SayTooLargeField(console_); }

}  // namespace korvald::run
