// The run in unusual process surroundings: a console nobody reads any
// more, and a start directory whose path is longer than the host can name.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "test_support.h"

namespace korvald::e2e {
namespace {

using korvald::testing::Cp437;
using korvald::testing::FileExists;
using korvald::testing::ReadFile;
using korvald::testing::TempDir;
using korvald::testing::WriteFile;

struct Ended {
  bool exited;
  int status;  // exit status, or the signal when !exited
};

// Runs korvald on `database` in a session of its own (no terminal) after
// `prepare` has arranged the child's surroundings; stdin and stdout are
// /dev/null, stderr is whatever `prepare` leaves.
Ended RunPrepared(const std::string& database, const std::function<void()>& prepare) {
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    prepare();
    execl(KORVALD_BINARY, "korvald", database.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return {false, -1};
  return WIFEXITED(status) ? Ended{true, WEXITSTATUS(status)} : Ended{false, WTERMSIG(status)};
}

// A console nobody reads must not end the run: without a terminal the
// console is standard error, and a pipe whose reader has gone
// (`korvald db 2>&1 | head -1`) would otherwise kill it with SIGPIPE.
TEST(ProcessEnvironmentTest, RunCompletesWhenStandardErrorHasNoReader) {
  TempDir dir;
  WriteFile(dir / "QARBO000.DAT", Cp437("R#:1·\r\nx~·\r\n«PG»\r\nR#:1·\r\nName·\r\n«PG»\r\n"));
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const Ended ended = RunPrepared(dir.path(), [&] {
    close(pipeEnds[0]);  // the reader is gone before the first write
    dup2(pipeEnds[1], STDERR_FILENO);
  });
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  ASSERT_TRUE(ended.exited) << "ended by signal " << ended.status;
  EXPECT_EQ(ended.status, 0);
  EXPECT_NE(ReadFile(dir / "KORVALD.REP").find(Cp437("Used more than once:\t1 ")), std::string::npos);
  EXPECT_TRUE(FileExists(dir / "KORVALD.DBL"));
}

// Makes `depth` nested directories of 200-byte names below `root` and
// returns a descriptor of the deepest, which no path of ours can name.
int MakeDeepDirectory(const std::string& root, int depth) {
  const std::string name(200, 'd');
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < depth && fd >= 0; ++i) {
    mkdirat(fd, name.c_str(), 0755);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  return fd;
}

// Started there, a complete run still returns at the end instead of
// failing.
TEST(ProcessEnvironmentTest, CompleteRunReturnsToAStartDirectoryTooLongToName) {
  TempDir deep;
  TempDir db;
  WriteFile(db / "QARBO000.DAT", Cp437("R#:1·\r\nName·\r\n«PG»\r\n"));
  const int start = MakeDeepDirectory(deep.path(), 25);  // about 5000 bytes of path
  ASSERT_GE(start, 0);
  const std::string console = db / "CONSOLE";
  const Ended ended = RunPrepared(db.path(), [&] {
    dup2(open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
    if (fchdir(start) != 0) _exit(126);
  });
  close(start);
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 0) << ReadFile(console);
  EXPECT_EQ(ReadFile(console).find("Runtime error"), std::string::npos) << ReadFile(console);
  EXPECT_NE(ReadFile(db / "KORVALD.REP").find("Nothing to report for this file"), std::string::npos);
}

}  // namespace
}  // namespace korvald::e2e
