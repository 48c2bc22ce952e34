// Test-only failure of the N-th file operation.
//
// In the normal build Inject() is a constant 0 and vanishes. A build with
// KORVALD_FAULT_INJECTION defined links fault_injection.cc, which fails the
// operation chosen by the test (see that file) and leaves every other one
// alone.
#pragma once

namespace korvald::host::faults {

enum class Operation { kOpen, kCreate, kRead, kWrite, kClose, kChangeDirectory, kCurrentDirectory };

// Returned by Inject for a write that should store only part of its bytes.
inline constexpr int kShortWrite = -2;

#ifdef KORVALD_FAULT_INJECTION
// Returns 0 to let the operation run, or the errno to fail it with.
int Inject(Operation op);
#else
inline constexpr int Inject(Operation) { return 0; }
#endif

}  // namespace korvald::host::faults
