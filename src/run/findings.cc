#include "run/findings.h"

#include "run/presenter.h"

namespace korvald::run {

void ScanFindings::TooLargeField(std::int64_t) { SayTooLargeField(console_); }

void HarvestFindings::TooLargeField(std::int64_t) { SayTooLargeField(console_); }

}  // namespace korvald::run
