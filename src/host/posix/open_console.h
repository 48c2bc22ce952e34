// Within the POSIX host: the console a signal handler may still end.
#pragma once

namespace korvald::host {

// Ends the open console's status line with one write(2), as a signal
// handler may.
void EndOpenConsoleFromHandler();

}  // namespace korvald::host
