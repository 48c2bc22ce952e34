/*
 * Ends the process at the first broken invariant: the text goes to stderr, which is not fully
 * buffered, before the trap, and no caller needs a path for returning.
 */
#include "invariant.h"

#include <cstdio>

namespace korvald::fuzz {

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "korvald_fuzz: invariant broken: %s\n", what);
  if (!detail.empty()) {
    std::fputs("  near: ", stderr);
    for (const char ch : detail.substr(0, 200)) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if (c >= 0x20 && c < 0x7F && c != '\\') {
        std::fputc(c, stderr);
      } else {
        std::fprintf(stderr, "\\x%02X", c);
      }
    }
    std::fputc('\n', stderr);
  }
  __builtin_trap();
}

}  // namespace korvald::fuzz
