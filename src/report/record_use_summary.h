// The closing section of the report: the range of record numbers met and
// three lists over that range (never used, used more than once, marked for
// deletion), each with its count.
#pragma once

#include <string_view>

#include "check/usage_table.h"
#include "report/report_document.h"
#include "host/console.h"

namespace korvald::report {

struct RecordUseCounts {
  int unused;
  int duplicates;
  int deleted;
};

// Appends the summary to the open report and closes it. The duplicate
// count decides whether the harvest runs.
RecordUseCounts ReportRecordUse(Report& r, const check::UsageTable& usage, host::Console& console,
                                std::string_view dataDirectory);

}  // namespace korvald::report
