/*
 * Passes each call straight on to errno_codes, since the host errors here are errno values or the
 * host's own codes.
 */
#include "host/error_codes.h"

#include "host/errno_codes.h"

namespace korvald::host {

int CreateErrorCode(HostError error) { return errno_codes::CreateErrorCode(error); }

int ReturnErrorCode(HostError error) { return errno_codes::ReturnErrorCode(error); }

std::string_view DescribeError(HostError error, char (&out)[128]) {
  return errno_codes::DescribeError(error, out);
}

}  // namespace korvald::host
