#include "host/user_break.h"

#include <csignal>
#include <unistd.h>

#include "host/posix/open_console.h"

namespace korvald::host {
namespace {

// The prompt that follows must start on a clean row.
extern "C" void OnUserBreak(int) {
  EndOpenConsoleFromHandler();
  _exit(kUserBreakStatus);
}

}  // namespace

void InstallUserBreak() {
  struct sigaction action {};
  action.sa_handler = OnUserBreak;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace korvald::host
