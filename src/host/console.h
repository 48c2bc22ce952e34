// The console: a status line and whole lines, on standard error.
//
// When standard error is a terminal, a printer keeps one status line on
// the terminal's current row and rewrites it in place (carriage return,
// text, clear to end of line), cut to the terminal's width so it never
// wraps; whole lines (ERROR, Runtime error, ...) are printed above it and
// stay on screen; EndConsole takes the status line away so that what comes
// next (the shell's prompt) starts on a clean row. Otherwise (a file, a
// pipe, cron, CI) status texts and lines are plain lines, ended as the
// host's text files end their lines (kPlainLineEnd, host_constants.h: LF,
// or CR LF on Windows), with no escape codes and no progress.
//
// Either way a control byte (below 0x20, or 0x7F) in a text appears as
// "?", so a name can neither move the cursor nor forge a line in a log.
// Where names are shown as their own bytes, so are the C1 controls
// (0x80-0x9F raw, or C2 80-C2 9F in UTF-8) and every byte of 0x80 or above
// that is not part of a well-formed UTF-8 character (no overlong form, no
// surrogate, nothing above U+10FFFF, nothing cut off): one "?" for each
// byte. On a terminal of one column the status line has no room at all.
// Console output is best effort: a failed write never stops the run.
#pragma once

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/files.h"
#include "host_constants.h"

namespace korvald::host {

// Texts are in the host's own bytes (UTF-8 on Windows, as given on POSIX),
// names included; the Windows console turns them into what its console or
// file takes. kShownBytesMayBeUtf8 (host_constants.h): whether those texts
// may hold UTF-8, so C1 controls are stood in for too.

// Longest status text kept for redrawing; longer ones are cut.
inline constexpr std::size_t kStatusCapacity = 512;

// Where a file stands in the run's series: the 3 of "[3/13]". A count of
// 0 is no place.
struct FilePlace {
  int number;
  int count;
};

struct Console {
  FileHandle handle;
  bool terminal;  // the printer, rather than plain lines
  // The printer's state. statusShown is set before the first byte of a
  // status goes out and cleared only once the status line is gone, so a
  // break handler that reads it at any moment leaves a clean row.
  volatile std::sig_atomic_t statusShown;
  // Without a terminal: a line is being written, so a break's own line
  // must begin on a new one.
  volatile std::sig_atomic_t plainLineOpen;
  std::array<char, kStatusCapacity> status;
  std::size_t statusLength;
  std::array<char, 32> progress;  // shown before the status; may be empty
  std::size_t progressLength;
  std::int64_t lastProgressMs;
  FilePlace place;  // of the file the status is about
};

// Standard error: the printer when it is a terminal, else plain lines.
void OpenConsole(Console& c);

// Uses `handle` as given; for tests.
void AttachConsole(Console& c, FileHandle handle, bool terminal);

// The status line becomes `text` (progress cleared). On a terminal a file's
// `place` goes before it, "[3/13] ", and when the line is too long for the
// terminal its middle gives way ("db/.../QARBO003.DAT"), never the name
// after the last separator.
void ShowStatus(Console& c, std::string_view text, FilePlace place = {0, 0});

// On a terminal, adds to the file's place how far the file is (percent of
// `fileSize`): "[3/13  42%] "; at most about ten updates a second,
// whatever the rate of calls. Nothing in plain lines.
void ShowProgress(Console& c, std::int64_t fileDone, std::int64_t fileSize);

// A whole line, above the status line on a terminal.
void ConsoleLine(Console& c, std::string_view text);

// Ends the status line (see above). Safe to call more than once.
void EndConsole(Console& c);

// The run's last act: where its console is a window of its own, which
// closes as the run ends (Windows, started from Explorer or by dropping a
// folder on the program), says "Press any key to close this window." and
// waits for a key, so the last lines can be read. Elsewhere nothing.
void HoldOwnWindow(Console& c);

}  // namespace korvald::host
