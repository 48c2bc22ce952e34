// Copies a run-time number of bytes into a buffer of known size. Compiled
// with _FORTIFY_SOURCE and optimisation, the copy goes through the checked
// __memcpy_chk; without, through plain memcpy. The package test reads which
// of the two this program imports. It is never run.
#include <cstddef>
#include <cstring>

int main(int argc, char** argv) {
  char buffer[16];
  std::memcpy(buffer, argv[0], static_cast<std::size_t>(argc));
  return buffer[0];
}
