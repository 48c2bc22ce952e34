// Records of a database, written in the readable notation of Cp437().
#pragma once

#include <string>
#include <string_view>

namespace korvald::testing {

// One well-formed record as data bytes: the number field "R#:<number>·",
// then `fields` and a field end "·" on the same line, and the record end
// «PG» on a line of its own. `fields` is readable notation and may hold
// several fields, as in Record(1, "Title·Harbour survey"); empty, the
// record holds one empty field.
std::string Record(int number, std::string_view fields);

}  // namespace korvald::testing
