// The closing section of the report: the range of record numbers met and
// three lists over that range (never used, used more than once, marked for
// deletion), each with its count.
#pragma once

#include "records/usage_table.h"
#include "report/report_document.h"

namespace korvald::report {

struct RecordUseCounts {
  int unused;
  int duplicates;
  int deleted;
};

// Appends the summary to the open report. The duplicate count decides
// whether the harvest runs.
RecordUseCounts ReportRecordUse(Report& r, const records::UsageTable& usage);

}  // namespace korvald::report
