#include "host/user_break.h"

#include <windows.h>

#include "host/process.h"
#include "host/windows/open_console.h"

namespace korvald::host {
namespace {

// Runs on a thread of its own; the run ends there and then, nothing
// flushed or closed. The status line goes first, so that the prompt that
// follows starts on a clean row.
BOOL WINAPI OnControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      EndOpenConsoleFromHandler();
      ExitNow(kUserBreakStatus);
    default: return FALSE;
  }
}

}  // namespace

void InstallUserBreak() { SetConsoleCtrlHandler(OnControlEvent, TRUE); }

}  // namespace korvald::host
