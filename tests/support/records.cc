/*
 * Joins a number, its fields and the end marks in readable notation, then converts the whole with
 * Cp437().
 */
#include "records.h"

#include "test_support.h"

namespace korvald::testing {

std::string Record(int number, std::string_view fields) {
  return Cp437("R#:" + std::to_string(number) + "·" + std::string(fields) + "·\r\n«PG»\r\n");
}

}  // namespace korvald::testing
