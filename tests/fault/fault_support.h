// Watching a run of the built program: what it left in a directory tree,
// and whether it ended as a healthy run does.
//
// The runs themselves are made by RunChild (process.h); a snapshot of a
// directory tree taken before and after a run shows every file the run
// created, changed or removed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "process.h"
#include "test_support.h"

namespace korvald::fault {

// The build whose file layer fails on request (the normal program is
// korvald::testing::KorvaldBinary()).
const char* FaultyBinary();

// A run started in the database directory `root`/db, without arguments.
testing::RunOptions InDatabase(const testing::TempDir& root, int timeoutSeconds = 60);

// Runs with a snapshot of `root` taken before and after, and adds a test
// failure for an unhealthy run (see Unhealthy) and for every change below
// `root` except at `outputs` (paths relative to `root`). At `relinked`,
// files that share their inode with an output name, the status-change
// time may move (removing the other name changes the link count); their
// bytes, inode, mode and modification time may not.
testing::RunResult RunWatched(const char* binary, const testing::RunOptions& options,
                              const std::string& root, const std::vector<std::string>& outputs,
                              const std::vector<std::string>& relinked = {});

// Empty when the run exited in time, said nothing on standard output and
// no sanitizer spoke; otherwise what went wrong, for a failure message.
std::string Unhealthy(const testing::RunResult& r);

// What one directory entry looked like.
struct Entry {
  mode_t mode = 0;
  off_t size = 0;
  ino_t inode = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
  std::optional<std::string> content;  // regular files up to a few MiB
  std::string linkTarget;
};

using Tree = std::map<std::string, Entry>;  // path relative to the root

// Everything below `root`, symbolic links not followed.
Tree Snapshot(const std::string& root);

// Every difference between two snapshots, one readable line each, except
// at the paths in `outputs` (relative to the root), which may appear or
// change freely; their directories may change their times. At `relinked`
// (see RunWatched) the status-change time is not compared.
std::vector<std::string> Differences(const Tree& before, const Tree& after,
                                     const std::vector<std::string>& outputs,
                                     const std::vector<std::string>& relinked = {});

}  // namespace korvald::fault
