// Started in a directory whose path is longer than the host can name, a
// complete run still returns there at the end instead of failing.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace korvald::e2e {
namespace {

using korvald::testing::Cp437;
using korvald::testing::ReadFile;
using korvald::testing::TempDir;
using korvald::testing::WriteFile;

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

TEST(LongStartDirectoryTest, CompleteRunReturnsAndExitsZero) {
  TempDir deep;
  TempDir db;
  WriteFile(db / "QARBO000.DAT", Cp437("R#:1·\r\nName·\r\n«PG»\r\n"));
  const int start = MakeDeepDirectory(deep.path(), 25);  // about 5000 bytes of path
  ASSERT_GE(start, 0);
  int errors[2];
  ASSERT_EQ(pipe(errors), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    if (fchdir(start) != 0) _exit(126);
    dup2(errors[1], STDERR_FILENO);
    close(errors[0]);
    execl(KORVALD_BINARY, "korvald", db.path().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(errors[1]);
  close(start);
  std::string console;
  char chunk[512];
  for (ssize_t n; (n = read(errors[0], chunk, sizeof chunk)) > 0;) console.append(chunk, static_cast<std::size_t>(n));
  close(errors[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << console;
  EXPECT_EQ(console.find("Runtime error"), std::string::npos) << console;
  EXPECT_NE(ReadFile(db / "KORVALD.REP").find("Nothing to report for this file"), std::string::npos);
}

}  // namespace
}  // namespace korvald::e2e
