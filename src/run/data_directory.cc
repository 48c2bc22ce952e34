#include "run/data_directory.h"

#include <cstring>

#include "common/io_failure.h"

namespace korvald::run {
namespace {

constexpr char kDriveColon = ':';

bool NamesDrive(std::string_view text) { return text.size() >= 2 && text[1] == kDriveColon; }

// Drive selection, then the whole text, as on a host with drives.
host::HostError EnterWithDrive(Directories& d, std::string_view text, const char* argument) {
  if (text.empty()) return 0;
  if (NamesDrive(text)) {
    if (const host::HostError error = host::SelectDrive(text[0]); error != 0) return error;
    if (text.size() == 2) return 0;
  }
  // Too long to hold: the host refuses the whole argument with its reason.
  if (text.size() >= d.entered.size()) return host::ChangeDirectory(argument);
  std::memcpy(d.entered.data(), text.data(), text.size());
  d.entered[text.size()] = '\0';
  return host::ChangeDirectory(d.entered.data());
}

}  // namespace

ShownDirectory ShownForm(std::string_view directory) {
  ShownDirectory shown;
  common::Assign(shown, directory);
  if (shown.length > 0 && shown.bytes[shown.length - 1] == host::kPathSeparator) --shown.length;
  return shown;
}

void SelectDataDirectory(Directories& d, std::string_view argument) {
  // A start directory that cannot be held makes the return fail at the end.
  host::HoldCurrentDirectory(d.start);
  if (argument.empty()) {
    d.dataDirectory = ShownForm(d.start.shown.data());
    return;
  }
  char shown[kShownArgumentBound];
  const std::size_t length = host::ShownBytes(argument, shown, sizeof shown);
  common::Assign(d.argumentShown, {shown, length});
  d.dataDirectory = ShownForm({shown, length});
}

host::HostError EnterDataDirectory(Directories& d, const char* argument) {
  if (argument == nullptr || argument[0] == '\0') return 0;
  if (!host::kHasDrives) return host::ChangeDirectory(argument);
  std::string_view text(argument);
  if (text.back() == host::kPathSeparator) text.remove_suffix(1);
  return EnterWithDrive(d, text, argument);
}

void ReturnToStartDirectory(const Directories& d, bool earlyStop) {
  if (const host::HostError error = host::ReturnToHeldDirectory(d.start); error != 0) {
    common::IoFailure(
        host::ReturnErrorCode(error),
        earlyStop ? common::sites::kReturnToStartEarly : common::sites::kReturnToStart, error);
  }
}

}  // namespace korvald::run
