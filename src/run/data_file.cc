#include "run/data_file.h"

namespace korvald::run {
namespace {

bool IsMadeThisRun(const OwnOutputs& o, const host::FileIdentity& id) {
  for (int i = 0; i < o.count; ++i) {
    if (o.made[static_cast<std::size_t>(i)] == id) return true;
  }
  return false;
}

bool IsFileNamed(const host::FileIdentity& id, const char* name) {
  host::FileIdentity named;
  return host::IdentityOfName(name, named) && named == id;
}

// A data name that leads to one of our own outputs would have the run read
// what it is writing, growing it without end.
bool LeadsToOwnOutput(const char* name, host::FileHandle file, const OwnOutputs& o) {
  host::FileIdentity id;
  if (!host::IdentityOf(file, id)) return true;  // cannot tell: do not risk it
  if (IsMadeThisRun(o, id)) return true;
  return host::IsSymbolicLink(name) &&
         (IsFileNamed(id, common::kReportFileName) || IsFileNamed(id, common::kDuplicatesFileName));
}

}  // namespace

void InitOwnOutputs(OwnOutputs& o) { o.count = 0; }

void AddOwnOutput(OwnOutputs& o, host::FileHandle file) {
  host::FileIdentity id;
  if (o.count < static_cast<int>(o.made.size()) && host::IdentityOf(file, id)) {
    o.made[static_cast<std::size_t>(o.count++)] = id;
  }
}

Probe ProbeBackupFile(const common::FileName& name) {
  if (name.length == 0) return {host::kNoFile, 0, false};
  const host::Opened opened = host::OpenForReading(common::Terminated(name).data());
  return {opened.file, opened.file == host::kNoFile ? opened.error : 0, false};
}

Probe ProbeDataFile(const common::FileName& name, const OwnOutputs& outputs) {
  if (name.length == 0) return {host::kNoFile, 0, false};
  const common::TerminatedFileName path = common::Terminated(name);
  const host::Opened opened = host::OpenForReading(path.data());
  if (opened.file == host::kNoFile) return {host::kNoFile, opened.error, false};
  if (LeadsToOwnOutput(path.data(), opened.file, outputs)) {
    host::Release(opened.file);
    return {host::kNoFile, 0, true};
  }
  return {opened.file, 0, false};
}

}  // namespace korvald::run
