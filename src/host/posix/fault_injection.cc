// Test-only failure of one chosen file operation.
//
// Linked only into the fault-test build of the program (KORVALD_FAULT_INJECTION
// defined). Every call of the file layer counts as one operation, numbered
// from 1 across the whole run and across all kinds. The environment, read
// once at the first operation, chooses what happens:
//
//   KORVALD_FAULT_AT=N       fail operation N (no failure when unset, 0 or
//                            not a positive decimal number)
//   KORVALD_FAULT_MODE=short when operation N is a write, let it store only
//                            part of its bytes; any other value, or any
//                            other kind of operation, fails with an error
//   KORVALD_FAULT_ERRNO=E    the error number to fail with (decimal; EIO
//                            when unset or not a positive number)
//   KORVALD_FAULT_TRACE=path append one line "N kind" per operation to this
//                            file, kind being one of open, create, read,
//                            write, close, chdir, getcwd (the last two also
//                            stand for their forms by descriptor)
//   KORVALD_FAULT_PAUSE_AT=N before operation N runs, create the file named
//                            by KORVALD_FAULT_PAUSED and wait (up to a
//                            minute) until the one named by
//                            KORVALD_FAULT_RESUME exists: a test changes
//                            the run's surroundings at that very point
//
// The line for an operation is written before the operation runs, so the
// failing one is the trace's last line when the run stops on it. The trace
// file is opened once with open(2) and written with write(2), outside the
// counted layer, so tracing never changes the numbering.
#include "host/fault_injection.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "host/decimal.h"

namespace korvald::host::faults {
namespace {

struct Plan {
  bool ready = false;
  std::uint64_t failAt = 0;  // 0: fail nothing
  bool shortWrite = false;
  int error = EIO;
  int trace = -1;
  std::uint64_t pauseAt = 0;  // 0: never
  const char* paused = nullptr;
  const char* resume = nullptr;
  std::uint64_t count = 0;
};

Plan g_plan;

// A positive decimal number, or 0 for anything else.
std::uint64_t PositiveNumber(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  std::uint64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(*c - '0');
    if (value > 0xFFFF'FFFFu) return 0;
  }
  return value;
}

void ReadPlan(Plan& plan) {
  plan.ready = true;
  plan.failAt = PositiveNumber(std::getenv("KORVALD_FAULT_AT"));
  const char* mode = std::getenv("KORVALD_FAULT_MODE");
  plan.shortWrite = mode != nullptr && std::string_view(mode) == "short";
  if (const std::uint64_t error = PositiveNumber(std::getenv("KORVALD_FAULT_ERRNO")); error > 0) {
    plan.error = static_cast<int>(error);
  }
  if (const char* path = std::getenv("KORVALD_FAULT_TRACE"); path != nullptr && *path != '\0') {
    plan.trace = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  plan.pauseAt = PositiveNumber(std::getenv("KORVALD_FAULT_PAUSE_AT"));
  plan.paused = std::getenv("KORVALD_FAULT_PAUSED");
  plan.resume = std::getenv("KORVALD_FAULT_RESUME");
  if (plan.paused == nullptr || plan.resume == nullptr) plan.pauseAt = 0;
}

// Says it has stopped, then waits for the word to go on.
void Pause(const Plan& plan) {
  const int saved = errno;
  const int marker = open(plan.paused, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (marker >= 0) close(marker);
  constexpr int kChecks = 6000;  // 10 ms apart: a minute
  for (int i = 0; i < kChecks && access(plan.resume, F_OK) != 0; ++i) usleep(10'000);
  errno = saved;
}

std::string_view KindName(Operation op) {
  switch (op) {
    case Operation::kOpen: return "open";
    case Operation::kCreate: return "create";
    case Operation::kRead: return "read";
    case Operation::kWrite: return "write";
    case Operation::kClose: return "close";
    case Operation::kChangeDirectory: return "chdir";
    case Operation::kCurrentDirectory: return "getcwd";
  }
  return "unknown";
}

// One line per operation.
void Trace(const Plan& plan, Operation op) {
  if (plan.trace < 0) return;
  char line[48];
  std::size_t n = PutDecimal(line, static_cast<std::int64_t>(plan.count));
  line[n++] = ' ';
  for (char c : KindName(op)) line[n++] = c;
  line[n++] = '\n';
  const int saved = errno;
  if (write(plan.trace, line, n) != static_cast<ssize_t>(n)) {
    // Nothing to do: the test reading the trace sees it end early.
  }
  errno = saved;
}

}  // namespace

int Inject(Operation op) {
  if (!g_plan.ready) ReadPlan(g_plan);
  ++g_plan.count;
  Trace(g_plan, op);
  if (g_plan.count == g_plan.pauseAt) Pause(g_plan);
  if (g_plan.count != g_plan.failAt) return 0;
  if (g_plan.shortWrite && op == Operation::kWrite) return kShortWrite;
  return g_plan.error;
}

}  // namespace korvald::host::faults
