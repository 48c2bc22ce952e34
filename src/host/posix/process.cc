/*
 * Readies descriptors and signals for the run, and writes to the standard handles straight through
 * write(), so no buffer is left to flush at exit.
 */
#include "host/process.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace korvald::host {
namespace {

void ReserveStandardDescriptors() {
  // Upwards, because open returns the lowest free descriptor: with 0 taken and 1 closed, it
  // returns 1.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened > 2) close(opened);  // cannot happen while fd is free
  }
}

}  // namespace

void PrepareProcess() {
  ReserveStandardDescriptors();
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

Arguments ReadArguments(int argc, char** argv) { return {argc, argv}; }

void WriteStandardError(std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part: of 10 bytes, 4 taken leave 6 for the next turn.
    const ssize_t n = write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool WriteStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ExitNow(int status) { _exit(status); }

}  // namespace korvald::host
