// The console: a status line kept on row 2 of the terminal, and whole
// lines written at the cursor.
//
// The console is the terminal itself (/dev/tty), not standard output. When
// no terminal can be opened (cron, CI), status texts and lines go to
// standard error as plain lines without escape codes. Console output is
// best effort: a failed write to it never stops the run.
#pragma once

#include <string_view>

namespace korvald::run {

struct Console {
  int fd;
  bool terminal;  // fd is /dev/tty and understands cursor codes
};

// Opens /dev/tty, or falls back to standard error.
void OpenConsole(Console& c);

// Uses `fd` as given; for tests.
void AttachConsole(Console& c, int fd, bool terminal);

// Cursor to row 2 column 1, clear to end of row, text, cursor back.
void ShowStatus(Console& c, std::string_view text);

// Text then CR LF at the cursor.
void ConsoleLine(Console& c, std::string_view text);

// Makes IoFailure write its line on this console.
void RouteFailuresTo(Console& c);

}  // namespace korvald::run
