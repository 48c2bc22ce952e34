#include "run/data_directory.h"

#include "common/io_failure.h"

namespace korvald::run {
namespace {

constexpr char kDriveColon = ':';

bool NamesDrive(std::string_view text) { return text.size() >= 2 && text[1] == kDriveColon; }

bool IsSeparator(char c) { return c == host::kPathSeparator || c == host::kOtherPathSeparator; }

// On a host with drives: "X:" alone is drive X's own current directory;
// any other text is entered as named, once its drive is selected, so that
// "X:\" is X's root, "\" the current drive's, and "X:dir" is found in X's
// current directory.
host::HostError EnterWithDrive(std::string_view text, const char* argument) {
  if (NamesDrive(text)) {
    if (const host::HostError error = host::SelectDrive(text[0]); error != 0) return error;
    if (text.size() == 2) return 0;
  }
  return host::ChangeDirectory(argument);
}

}  // namespace

ShownDirectory ShownForm(std::string_view directory) {
  ShownDirectory shown;
  common::Assign(shown, directory);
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
  const std::string_view named = argument.empty() ? std::string_view(d.start.path.data()) : argument;
  char shown[kShownDirectoryBound];
  const std::size_t length = host::ShownBytes(named, shown, sizeof shown);
  d.dataDirectory = ShownForm({shown, length});
  d.consoleDirectory = ConsoleForm(named, d.dataDirectory);
}

host::HostError EnterDataDirectory(const char* argument) {
  if (argument == nullptr || argument[0] == '\0') return 0;
  if (!host::kHasDrives) return host::ChangeDirectory(argument);
  return EnterWithDrive(argument, argument);
}

void ReturnToStartDirectory(const Directories& d, bool earlyStop) {
  if (const host::HostError error = host::ReturnToHeldDirectory(d.start); error != 0) {
    common::IoFailure(
        host::ReturnErrorCode(error),
        earlyStop ? common::sites::kReturnToStartEarly : common::sites::kReturnToStart, error);
  }
}

}  // namespace korvald::run
