// The console's printer, shared by the hosts: what bytes go to a terminal
// or into plain lines for each console call (see console.h). Each host
// gives it four primitives.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "host/console.h"
#include "host/user_break.h"

namespace korvald::host {

// Writes all of `bytes`, best effort.
void WriteConsoleBytes(const Console& c, std::string_view bytes);
// The terminal's width in columns, or 0 when unknown.
int TerminalWidth(const Console& c);
// A clock for rate limits, in milliseconds.
std::int64_t MonotonicMilliseconds();
// Blanks the terminal's row from the cursor to its end, the cursor staying
// where it is: ESC [ K wherever escape sequences are understood; a console
// that understands none clears the cells itself.
void ClearToEndOfLine(const Console& c);

namespace printer {
// Sets the console to `handle` with nothing shown yet.
void Attach(Console& c, FileHandle handle, bool terminal);
void ShowStatus(Console& c, std::string_view text, FilePlace place);
void ShowProgress(Console& c, std::int64_t fileDone, std::int64_t fileSize);
void ConsoleLine(Console& c, std::string_view text);
void EndConsole(Console& c);
// The bytes that end the status line, for a handler that may do nothing
// else (a user break): empty when no status is shown.
std::string_view StatusLineEnd(const Console& c);

// What a break writes, in one piece: the status line's end when
// `withStatusEnd`, then the break text (user_break.h) as a whole line.
// Only plain copies: a signal handler may call it. Room for the status
// end, the text and a line end.
inline constexpr std::size_t kBreakBytesCapacity = 8 + kBreakTextCapacity + 2;
std::string_view BreakBytes(const Console& c, bool withStatusEnd,
                            std::array<char, kBreakBytesCapacity>& out);
}  // namespace printer

}  // namespace korvald::host
