#include "host/user_break.h"

#include <windows.h>

#include "host/process.h"

namespace korvald::host {
namespace {

// Runs on a thread of its own; the run ends there and then. The console
// is plain lines for now, so there is no status line to end first.
BOOL WINAPI OnControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: ExitNow(kUserBreakStatus);
    default: return FALSE;
  }
}

}  // namespace

void InstallUserBreak() { SetConsoleCtrlHandler(OnControlEvent, TRUE); }

}  // namespace korvald::host
