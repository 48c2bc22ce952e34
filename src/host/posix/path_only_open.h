// The POSIX host's way of opening a data file where the kernel has no
// regular-only open: a path-only open, a look at what it found, and a
// reopen of that same file through /proc. OpenForReading takes it then,
// and for every failure it does not tell apart itself; it is declared
// here so the tests can take it on any kernel.
#pragma once

#include "host/files.h"

namespace korvald::host {

// As OpenForReading, with no fault of the test build's file layer.
Opened OpenThroughPathOnly(const char* name, FileFacts& facts);

}  // namespace korvald::host
