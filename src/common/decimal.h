// Decimal text of a signed number, for the rooms above the host: the
// host's writer (host/decimal.h), so that every number the program writes
// comes from the one writer.
#pragma once

#include "host/decimal.h"

namespace korvald::common {

using host::Decimal;
using host::DecimalText;
using host::kLongestDecimal;
using host::PutDecimal;

}  // namespace korvald::common
