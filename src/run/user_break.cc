/*
 * Sets up signals and descriptors for the whole process; the standard descriptors must be filled
 * before the first file is opened.
 */
#include "run/user_break.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace korvald::run {
namespace {

extern "C" void OnUserBreak(int) { _exit(kUserBreakStatus); }

}  // namespace

void InstallUserBreak() {
  struct sigaction action {};
  action.sa_handler = OnUserBreak;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

void IgnoreWriteSignals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void ReserveStandardDescriptors() {
  // Ascending order matters: open() takes the lowest free number, so a closed 2 is filled by 2.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened > 2) close(opened);  // cannot happen while fd is free
  }
}

}  // namespace korvald::run
