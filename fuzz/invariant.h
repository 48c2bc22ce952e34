// How the harness reports a broken invariant: a line on standard error that
// names it, then a trap, so that libFuzzer keeps the input that broke it.
#pragma once

#include <string_view>

namespace korvald::fuzz {

// Prints "korvald_fuzz: invariant broken: " and `what`, then, when `detail`
// is not empty, "  near: " and its first 200 bytes, each byte outside
// printable ASCII (and the backslash) as \xHH; then traps.
[[noreturn]] void Fail(const char* what, std::string_view detail = {});

}  // namespace korvald::fuzz
