// Within the Windows host: the console a control handler may still end.
#pragma once

namespace korvald::host {

// Takes the open console's status line away, if one is shown, writes the
// break text (user_break.h), and gives the console back the mode it had:
// for the control handler, which runs on a thread of its own while the run
// may be anywhere. One write on a console that takes escape sequences;
// without them, the row is blanked and the cursor put at its start by the
// Console API. Returns within about a second whatever the console does: a
// draw under way and the writes are waited for only so long.
void EndOpenConsoleFromHandler();

}  // namespace korvald::host
