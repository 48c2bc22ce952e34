/*
 * Forms the two shown texts of the data directory, enters it and returns at the end.
 * SelectDataDirectory comes first, because it holds the start directory that
 * ReturnToStartDirectory needs.
 */
#include "run/data_directory.h"

#include "common/io_failure.h"

namespace korvald::run {
namespace {

bool IsSeparator(char c) { return c == host::kPathSeparator || c == host::kOtherPathSeparator; }

}  // namespace

ShownDirectory ShownForm(std::string_view directory) {
  ShownDirectory shown;
  common::Assign(shown, directory);
  // The cut to the bound comes first, so a separator that lands on the last kept byte is dropped
  // too. A lone separator leaves an empty text.
  if (shown.length > 0 && IsSeparator(shown.bytes[shown.length - 1])) --shown.length;
  return shown;
}

ConsoleDirectory ConsoleForm(std::string_view directory, const ShownDirectory& shown) {
  ConsoleDirectory text;
  common::Assign(text, {directory.data(), host::NativeLengthOfShown(directory, shown.length)});
  return text;
}

void SelectDataDirectory(Directories& d, std::string_view argument) {
  // A start directory that cannot be held makes the return fail at the end.
  host::HoldCurrentDirectory(d.start);
  common::Assign(d.argument, argument);
  // Without an argument the start directory's path is shown, so d.start must be filled before
  // this.
  const std::string_view named = argument.empty() ? std::string_view(d.start.path.data()) : argument;
  char shown[kShownDirectoryBound];
  const std::size_t length = host::ShownBytes(named, shown, sizeof shown);
  d.dataDirectory = ShownForm({shown, length});
  d.consoleDirectory = ConsoleForm(named, d.dataDirectory);
}

host::HostError EnterDataDirectory(const char* argument) {
  // A missing or empty argument counts as success and leaves the current directory alone.
  if (argument == nullptr || argument[0] == '\0') return 0;
  return host::EnterNamedDirectory(argument);
}

void ReturnToStartDirectory(const Directories& d, bool earlyStop) {
  if (const host::HostError error = host::ReturnToHeldDirectory(d.start); error != 0) {
    common::IoFailure(
        host::ReturnErrorCode(error),
        earlyStop ? common::sites::kReturnToStartEarly : common::sites::kReturnToStart, error);
  }
}

}  // namespace korvald::run
