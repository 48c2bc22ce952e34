// Running the built program as a user would, and checking what it left.
//
// Each run is a child process in a session of its own (so it has no
// terminal and its console text goes to standard error), with standard
// input from /dev/null and both output streams captured. A snapshot of a
// directory tree taken before and after a run shows every file the run
// created, changed or removed.
#pragma once

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace korvald::fault {

// The normal program and the build whose file layer fails on request.
const char* KorvaldBinary();
const char* FaultyBinary();

// Where the run's standard error goes.
enum class ConsoleStream {
  kCaptured,    // a pipe read into RunResult::err
  kBrokenPipe,  // a pipe whose reading end is already closed
  kClosed,      // no descriptor 2 at all
};

struct RunOptions {
  std::vector<std::string> args;  // the words after the program name
  std::string cwd;                // start directory of the run
  std::vector<std::pair<std::string, std::string>> env;  // added to ours
  std::int64_t fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes
  int openFileLimit = -1;            // RLIMIT_NOFILE
  bool ignoreFileSizeSignal = true;  // SIGXFSZ ignored, as a test harness would
  ConsoleStream console = ConsoleStream::kCaptured;
  std::string interruptOnText;      // SIGINT once standard error holds this
  // Once standard error holds `actOnText`, `act` runs once in the test
  // process while the run goes on (to change its surroundings mid-run).
  std::string actOnText;
  std::function<void()> act;
  int fileCreationMask = -1;          // the run's umask; -1 keeps the test's
  bool removeStartDirectory = false;  // cwd is removed just before the run
  int timeoutSeconds = 60;            // then the run is killed
};

struct RunResult {
  bool exited = false;  // by exit, not by a signal
  int status = -1;      // exit status, or the signal that ended the run
  bool timedOut = false;
  std::string out;  // standard output
  std::string err;  // standard error, as DocumentLines leaves it
  std::string console;  // standard error as written
};

RunResult RunChild(const char* binary, const RunOptions& options);

// Runs with a snapshot of `root` taken before and after, and adds a test
// failure for an unhealthy run (see Unhealthy) and for every change below
// `root` except at `outputs` (paths relative to `root`). At `relinked`,
// files that share their inode with an output name, the status-change
// time may move (removing the other name changes the link count); their
// bytes, inode, mode and modification time may not.
RunResult RunWatched(const char* binary, const RunOptions& options, const std::string& root,
                     const std::vector<std::string>& outputs,
                     const std::vector<std::string>& relinked = {});

// Empty when the run exited in time, said nothing on standard output and
// no sanitizer spoke; otherwise what went wrong, for a failure message.
std::string Unhealthy(const RunResult& r);

// The lines of a text ended by LF, without their line ends.
std::vector<std::string> Lines(std::string_view text);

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

// Reading the report. Sections are named by their data file.
std::vector<std::string> SectionNames(std::string_view report);
// The observation lines of one section without CR LF; nullopt when the
// report has no such section.
std::optional<std::vector<std::string>> SectionLines(std::string_view report,
                                                     std::string_view name);
// The first whole line that starts with `lead`, without CR LF.
std::optional<std::string> LineStartingWith(std::string_view report, std::string_view lead);
// The report with the Date and Time lines' values replaced by one marker,
// so reports of two runs compare; a report that stops inside those lines
// is cut before them.
std::string WithoutClock(std::string_view report);
bool IsPrefix(std::string_view part, std::string_view whole);
// Compares byte strings that may be large; a failure names the sizes and
// the first differing offset instead of printing both.
::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected);

// One well-formed record in readable notation (« » · become the data
// bytes): its number field, the given text as a field, and the record end.
std::string Record(int number, std::string_view text);

// A file of `size` bytes made of holes, except for `pieces` written at
// their offsets.
void WriteSparseFile(const std::string& path, std::int64_t size,
                     const std::vector<std::pair<std::int64_t, std::string>>& pieces);

// A directory nested so deep below `base` that its full path is longer
// than the host's path limit, made and removed one level at a time. Files
// in the deepest directory are read and written by descriptor, since no
// path reaches them.
class DirectoryBeyondPathLimit {
 public:
  DirectoryBeyondPathLimit(const std::string& base, int levels);
  ~DirectoryBeyondPathLimit();
  DirectoryBeyondPathLimit(const DirectoryBeyondPathLimit&) = delete;
  DirectoryBeyondPathLimit& operator=(const DirectoryBeyondPathLimit&) = delete;
  const std::string& path() const { return path_; }
  void WriteFile(const std::string& name, std::string_view bytes) const;
  // nullopt when there is no such file.
  std::optional<std::string> ReadFile(const std::string& name) const;

 private:
  std::string base_;
  int levels_;
  std::string path_;
  int deepest_ = -1;  // descriptor of the deepest directory
};

}  // namespace korvald::fault
