#include "host/process.h"

#include <cstdio>
#include <cstdlib>

#include "host/memory/memory_state.h"

namespace korvald::host {

// Nothing to set up: no descriptors and no signals are involved.
void PrepareProcess() {}

Arguments ReadArguments(int argc, char** argv) { return {argc, argv}; }

void WriteStandardError(std::string_view bytes) {
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

bool WriteStandardOutput(std::string_view bytes) {
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

// The run is driven in-process by a test, which exits only at its own end:
// a run ending the process is a failure the test must not miss, so it
// aborts, which a fuzzer records as a crash with the input that caused it.
void ExitNow(int status) {
  if (void (*handler)(int) = memory::TheState().exitHandler; handler != nullptr) handler(status);
  std::fprintf(stderr, "korvald memory host: the run exited with status %d\n", status);
  std::abort();
}

}  // namespace korvald::host
