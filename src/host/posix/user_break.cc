#include "host/user_break.h"

#include <csignal>
#include <unistd.h>

namespace korvald::host {
namespace {

extern "C" void OnUserBreak(int) { _exit(kUserBreakStatus); }

}  // namespace

void InstallUserBreak() {
  struct sigaction action {};
  action.sa_handler = OnUserBreak;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace korvald::host
