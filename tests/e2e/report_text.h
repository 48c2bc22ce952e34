// Expected report text, written readably, and the check of the report's
// Date and Time lines against the clock.
#pragma once

#include <ctime>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <string_view>

namespace korvald::e2e {

// Each line in the readable notation (« » · ─ ÿ for their code page 437
// bytes), turned into bytes and ended with CR LF.
std::string Doc(std::initializer_list<std::string_view> lines);

// The report heading for `location`, down to the empty line after the
// observations title. Its Date and Time lines read "Date:\t<date>" and
// "Time:\t<time>", as MaskClock leaves them.
std::string Heading(std::string_view location, bool ascii255Checked = true);

// The section heading of one data file.
std::string Section(std::string_view name);

// The closing summary of a run that counted the one record number 1.
std::string SummaryOfRecordOne();

// Record `n` of a small database: a number field, one title field, and
// the record end on its own line; far enough apart never to be marked.
std::string Record(int n, std::string_view title);

// Checks that the report's Date and Time lines have their fixed form and
// name a moment between `from` and `to` (local time, whole seconds), and
// replaces them by "Date:\t<date>" and "Time:\t<time>".
::testing::AssertionResult MaskClock(std::string& report, std::time_t from, std::time_t to);

}  // namespace korvald::e2e
