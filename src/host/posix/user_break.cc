#include "host/user_break.h"

#include <csignal>
#include <unistd.h>

#include "host/posix/open_console.h"

namespace korvald::host {
namespace {

// The signals that end a run other than Ctrl-C: it still ends by them (the
// shell shows 128 + the signal's number), once the status line is gone.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

// The prompt that follows must start on a clean row.
extern "C" void OnUserBreak(int) {
  EndOpenConsoleFromHandler();
  _exit(kUserBreakStatus);
}

// SA_RESETHAND has put the default action back: raised again, the signal
// ends the process as it would have, once this handler returns.
extern "C" void OnEndingSignal(int signal) {
  EndOpenConsoleFromHandler();
  raise(signal);
}

void Handle(int signal, void (*handler)(int), bool once) {
  struct sigaction action {};
  action.sa_handler = handler;
  // The flag's value has the sign bit set: an explicit conversion.
  action.sa_flags = once ? static_cast<int>(static_cast<unsigned>(SA_RESETHAND)) : 0;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallUserBreak() {
  Handle(SIGINT, OnUserBreak, false);
  for (const int signal : kEndingSignals) {
    // A signal the caller chose to ignore stays ignored.
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    Handle(signal, OnEndingSignal, true);
  }
}

}  // namespace korvald::host
