// The probe that decides whether a data or backup file is present, and
// opens it when it is.
#pragma once

#include <array>

#include "common/file_names.h"
#include "host/files.h"

namespace korvald::run {

// The outputs this run has made so far, by the identity of the open file,
// so that no pass ever reads what the run is writing, whatever name leads
// to it.
struct OwnOutputs {
  std::array<host::FileIdentity, 2> made;
  int count;
};

void InitOwnOutputs(OwnOutputs& o);
void AddOwnOutput(OwnOutputs& o, host::FileHandle file);

// What the probe found at a name.
struct Probe {
  host::FileHandle file;  // open, or kNoFile when the file counts as absent
  host::HostError error;  // why it could not be opened (ENOENT: no such name)
  bool ownOutput;         // it is, or leads to, one of the run's outputs
  host::FileFacts facts;  // of the open file, told once at its open
};

// Opens `name` in the current directory read-only. The file counts as
// absent (kNoFile) when it does not exist, cannot be read, is not a
// regular file (a FIFO, device or directory; a symbolic link counts by
// what it leads to), is an output this run has made, is a symbolic link to
// an output's name in this directory (so both passes see the same files,
// whether or not that output is made again), or the name is empty. Never
// fails the run and never blocks.
Probe ProbeDataFile(const common::FileName& name, const OwnOutputs& outputs);

// Opens the backup name `name` read-only, as ProbeDataFile does, except
// that one leading to an output of this run counts as present: nothing is
// ever read from a backup file, it is only listed.
Probe ProbeBackupFile(const common::FileName& name);

}  // namespace korvald::run
