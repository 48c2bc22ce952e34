#include "run/data_directory.h"

#include "common/file_ops.h"
#include "common/io_failure.h"

namespace korvald::run {

ShownDirectory ShownForm(std::string_view directory) {
  ShownDirectory shown;
  common::Assign(shown, directory);
  if (shown.length > 0 && shown.bytes[shown.length - 1] == '/') --shown.length;
  return shown;
}

void SelectDataDirectory(Directories& d, std::string_view argument) {
  // An unknown start directory (removed, or beyond the host's path limit)
  // is shown as empty, and returning to it fails at the end like any
  // directory that no longer exists.
  if (common::CurrentDirectory(d.start.data(), d.start.size()) != 0) d.start[0] = '\0';
  d.dataDirectory = ShownForm(argument.empty() ? std::string_view(d.start.data()) : argument);
}

bool EnterDataDirectory(const char* argument) {
  if (argument == nullptr || argument[0] == '\0') return true;
  return common::ChangeDirectory(argument) == 0;
}

void ReturnToStartDirectory(const Directories& d, bool earlyStop) {
  const int error = common::ChangeDirectory(d.start.data());
  if (error != 0) {
    common::IoFailure(common::ReturnErrorCode(error),
                      earlyStop ? common::sites::kReturnToStartEarly : common::sites::kReturnToStart);
  }
}

}  // namespace korvald::run
