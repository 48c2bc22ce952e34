// Within the POSIX host: the console a signal handler may still end.
#pragma once

namespace korvald::host {

// Ends the open console's status line and writes the break text
// (user_break.h) with one write(2) that never waits, as a signal handler
// may.
void EndOpenConsoleFromHandler();

}  // namespace korvald::host
