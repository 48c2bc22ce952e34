// A console nobody reads any more must not end the run: without a
// terminal the console is standard error, and a pipe whose reader has gone
// (`korvald db 2>&1 | head -1`) would otherwise kill it with SIGPIPE.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace korvald::e2e {
namespace {

using korvald::testing::Cp437;
using korvald::testing::FileExists;
using korvald::testing::ReadFile;
using korvald::testing::TempDir;
using korvald::testing::WriteFile;

TEST(BrokenConsoleTest, RunCompletesWhenStandardErrorHasNoReader) {
  TempDir dir;
  WriteFile(dir / "QARBO000.DAT", Cp437("R#:1·\r\nx~·\r\n«PG»\r\nR#:1·\r\nName·\r\n«PG»\r\n"));
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    close(pipeEnds[0]);  // the reader is gone before the first write
    dup2(pipeEnds[1], STDERR_FILENO);
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    execl(KORVALD_BINARY, "korvald", dir.path().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(ReadFile(dir / "KORVALD.REP").find(Cp437("Used more than once:\t1 ")), std::string::npos);
  EXPECT_TRUE(FileExists(dir / "KORVALD.DBL"));
}

}  // namespace
}  // namespace korvald::e2e
