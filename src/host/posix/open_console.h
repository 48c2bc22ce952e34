// Within the POSIX host: the console a signal handler may still end.
#pragma once

namespace korvald::host {

// Ends the open console's status line and writes the break text
// (user_break.h) without ever waiting, as a signal handler must: what
// finds no room (a terminal whose output is stopped) is lost. Changes no
// flag of a descriptor the shell shares.
void EndOpenConsoleFromHandler();

}  // namespace korvald::host
