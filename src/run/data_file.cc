#include "run/data_file.h"

#include "common/decimal.h"
#include "common/file_ops.h"
#include "harvest/duplicate_harvest.h"
#include "report/report_document.h"

namespace korvald::run {

namespace {

// A data-file name that leads to one of our own outputs would have the run
// read what it is writing, growing it without end.
bool IsOwnOutput(int fd) {
  return common::IsSameFile(fd, report::kReportFileName) ||
         common::IsSameFile(fd, harvest::kDuplicatesFileName);
}

}  // namespace

FileName MakeDataFileName(int number, std::string_view extension) {
  FileName name;
  common::Assign(name, "QARBO");
  if (number < 10) common::Append(name, "0");
  if (number < 100) common::Append(name, "0");
  common::Append(name, common::Decimal(number).View());
  common::Append(name, ".");
  common::Append(name, extension);
  return name;
}

int OpenDataFile(const FileName& name) {
  if (name.length == 0) return -1;
  // The open call needs a terminated name; the bound leaves room for it.
  char path[kFileNameBound + 1];
  const std::string_view text = name.View();
  for (std::size_t i = 0; i < text.size(); ++i) path[i] = text[i];
  path[text.size()] = '\0';
  const int fd = common::OpenRegularForReading(path).fd;
  if (fd >= 0 && IsOwnOutput(fd)) {
    common::Release(fd);
    return -1;
  }
  return fd;
}

common::BoundedText<> StatusPath(std::string_view lead, std::string_view directory,
                                 std::string_view name) {
  return common::Join(lead, directory, kPathSeparator, name);
}

}  // namespace korvald::run
