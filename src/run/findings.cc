/*
 * Passes number fields too large for a record number to the console in both passes; the scan also
 * indexes them for the harvest.
 */
#include "run/findings.h"

#include "run/presenter.h"

namespace korvald::run {

void ScanFindings::TooLargeField(std::int64_t offset, const check::ShownDigits& digits,
                                 bool atRecordStart) {
  records::IndexTooLargeField(index_, offset, digits.View());
  if (!atRecordStart) return;
  SayTooLargeField(console_, name_, offset - 1, digits.View(), Pass::kScan);
  // Counted only when said, so the driver's total matches the scan's lines.
  ++tooLargeSaid;
}

void HarvestFindings::TooLargeField(std::int64_t offset, std::string_view digits) {
  SayTooLargeField(console_, name_, offset - 1, digits, Pass::kHarvest);
}

}  // namespace korvald::run
