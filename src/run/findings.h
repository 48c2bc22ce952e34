// Where the findings of the two passes go: the scan's to the report, the
// usage table and the field index, and what either pass must say to the
// console to the presenter.
#pragma once

#include "check/scan_sink.h"
#include "harvest/duplicate_harvest.h"
#include "host/console.h"
#include "records/field_index.h"
#include "records/usage_table.h"
#include "report/report_document.h"

namespace korvald::run {

// Its member functions are the scan's sink (check::SinkFor).
class ScanFindings {
 public:
  ScanFindings(report::Report& report, records::UsageTable& usage, records::FieldIndex& index,
               host::Console& console)
      : report_(report), usage_(usage), index_(index), console_(console) {}

  // An observation line in the file's section of the report.
  void Observation(check::Finding finding, std::int64_t offset,
                   std::int16_t recordNumber);
  // A number at a record start is counted; every field that can switch
  // harvesting, wherever it stands, is indexed for the harvest.
  void Field(const check::NumberField& field);
  void RecordEnd(std::int64_t offset);
  void TooLargeField(std::int64_t offset);

 private:
  report::Report& report_;
  records::UsageTable& usage_;
  records::FieldIndex& index_;
  host::Console& console_;
};

// Its member function is the harvest's sink (harvest::HarvestSinkFor).
class HarvestFindings {
 public:
  explicit HarvestFindings(host::Console& console) : console_(console) {}
  void TooLargeField(std::int64_t offset);

 private:
  host::Console& console_;
};

}  // namespace korvald::run
