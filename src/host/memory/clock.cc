/*
 * Hands out the date and time stored in the shared memory state.
 */
#include "host/clock.h"

#include "host/memory/memory_state.h"

namespace korvald::host {

DateTime ReadLocalDateTime() { return memory::TheState().clock; }

}  // namespace korvald::host
