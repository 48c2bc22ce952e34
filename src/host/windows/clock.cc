/*
 * Takes the local time in one call, so its fields agree.
 */
#include "host/clock.h"

#include <windows.h>

namespace korvald::host {

DateTime ReadLocalDateTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // Hundredths, cut off: 987 ms gives 98.
  return DateTime{now.wYear, now.wMonth,  now.wDay,    now.wDayOfWeek,
                  now.wHour, now.wMinute, now.wSecond, now.wMilliseconds / 10};
}

}  // namespace korvald::host
