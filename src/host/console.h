// The console: a status line and whole lines.
//
// On POSIX the console is the terminal itself (/dev/tty), with the status
// kept on row 2 by cursor codes and lines ended by CR LF. Without a
// terminal (cron, CI, Windows for now) status texts and lines go to
// standard error as plain lines ended by LF. Console output is best
// effort: a failed write never stops the run.
#pragma once

#include <string_view>

#include "host/files.h"

namespace korvald::host {

struct Console {
  FileHandle handle;
  bool terminal;  // understands cursor codes
};

// Opens the terminal, or falls back to standard error.
void OpenConsole(Console& c);

// Uses `handle` as given; for tests.
void AttachConsole(Console& c, FileHandle handle, bool terminal);

// On a terminal: cursor to row 2 column 1, clear to end of row, text,
// cursor back. Otherwise the text as a plain line.
void ShowStatus(Console& c, std::string_view text);

// Text and a line end at the cursor.
void ConsoleLine(Console& c, std::string_view text);

}  // namespace korvald::host
