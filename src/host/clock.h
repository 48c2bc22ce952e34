// The local date and time, read once.
#pragma once

namespace korvald::host {

struct DateTime {
  int year;
  int month;      // 1-12
  int day;        // 1-31
  int dayOfWeek;  // 0 = Sunday
  int hour;
  int minute;
  int second;
  int hundredths;
};

// One clock reading, so a run started on the stroke of midnight cannot
// show one day's date with the next day's time. TZ sets the zone on POSIX.
DateTime ReadLocalDateTime();

}  // namespace korvald::host
