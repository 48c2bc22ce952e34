#include "host/user_break.h"

namespace korvald::host {

// Nothing in memory can be interrupted by the user: a test ends a run
// through its own means.
void InstallUserBreak() {}

}  // namespace korvald::host
