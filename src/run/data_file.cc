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
bool LeadsToOwnOutput(const host::FileFacts& facts, const OwnOutputs& o) {
  if (!facts.identityKnown) return true;  // cannot tell: do not risk it
  const host::FileIdentity& id = facts.identity;
  if (IsMadeThisRun(o, id)) return true;
  return facts.reachedByLink &&
         (IsFileNamed(id, common::kReportFileName) || IsFileNamed(id, common::kDuplicatesFileName));
}

// The name opened for reading, or why not; an empty name is nothing there.
Probe OpenByName(const common::FileName& name) {
  Probe probe{host::kNoFile, 0, false, {}};
  if (name.length == 0) return probe;
  const host::Opened opened = host::OpenForReading(common::Terminated(name).data(), probe.facts);
  probe.file = opened.file;
  probe.error = opened.file == host::kNoFile ? opened.error : 0;
  return probe;
}

}  // namespace

void InitOwnOutputs(OwnOutputs& o) { o.count = 0; }

void AddOwnOutput(OwnOutputs& o, host::FileHandle file) {
  host::FileIdentity id;
  if (o.count < static_cast<int>(o.made.size()) && host::IdentityOf(file, id)) {
    o.made[static_cast<std::size_t>(o.count++)] = id;
  }
}

Probe ProbeBackupFile(const common::FileName& name) { return OpenByName(name); }

Probe ProbeDataFile(const common::FileName& name, const OwnOutputs& outputs) {
  Probe probe = OpenByName(name);
  if (probe.file != host::kNoFile && LeadsToOwnOutput(probe.facts, outputs)) {
    host::Release(probe.file);
    probe.file = host::kNoFile;
    probe.ownOutput = true;
  }
  return probe;
}

}  // namespace korvald::run
