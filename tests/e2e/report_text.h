// Expected report text, written readably.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace korvald::e2e {

// Each line in the readable notation (« » · ─ ÿ for their code page 437
// bytes), turned into bytes and ended with CR LF.
std::string Doc(std::initializer_list<std::string_view> lines);

// The report heading for `location`, down to the empty line after the
// observations title. Its Date and Time lines read "Date:\t<date>" and
// "Time:\t<time>", as MaskClock (report_reading.h) leaves them.
std::string Heading(std::string_view location, bool ascii255Checked = true);

// The section heading of one data file.
std::string Section(std::string_view name);

// The closing summary of a run that counted the one record number 1.
std::string SummaryOfRecordOne();

}  // namespace korvald::e2e
