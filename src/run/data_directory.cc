#include "run/data_directory.h"

#include <cerrno>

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
  d.startByDescriptor = -1;
  const int error = common::CurrentDirectory(d.start.data(), d.start.size());
  if (error != 0) {
    d.start[0] = '\0';
    // A path beyond the host's limit still names a directory we can come
    // back to; a removed one does not, and the return fails at the end.
    if (error == ENAMETOOLONG || error == ERANGE) d.startByDescriptor = common::OpenCurrentDirectory();
  }
  d.dataDirectory = ShownForm(argument.empty() ? std::string_view(d.start.data()) : argument);
}

bool EnterDataDirectory(const char* argument) {
  if (argument == nullptr || argument[0] == '\0') return true;
  return common::ChangeDirectory(argument) == 0;
}

void ReturnToStartDirectory(const Directories& d, bool earlyStop) {
  const int error = d.startByDescriptor >= 0 ? common::ChangeDirectoryTo(d.startByDescriptor)
                                             : common::ChangeDirectory(d.start.data());
  if (error != 0) {
    common::IoFailure(common::ReturnErrorCode(error),
                      earlyStop ? common::sites::kReturnToStartEarly : common::sites::kReturnToStart);
  }
}

}  // namespace korvald::run
