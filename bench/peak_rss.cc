// peak_rss: runs a command and reports its peak resident set size.
//
//   peak_rss [-o FILE] COMMAND [ARG...]
//
// Prints ru_maxrss of the command in KiB on a line of its own, to stderr or
// into FILE, and exits with the command's exit status (128 + signal number
// when it was killed by a signal, 127 when it could not be started).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  int first = 1;
  const char* out_path = nullptr;
  if (argc > 2 && std::strcmp(argv[1], "-o") == 0) {
    out_path = argv[2];
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: peak_rss [-o FILE] COMMAND [ARG...]\n");
    return 2;
  }

  const pid_t pid = ::fork();
  if (pid < 0) {
    std::fprintf(stderr, "peak_rss: fork: %s\n", std::strerror(errno));
    return 127;
  }
  if (pid == 0) {
    ::execvp(argv[first], argv + first);
    std::fprintf(stderr, "peak_rss: cannot run %s: %s\n", argv[first], std::strerror(errno));
    ::_exit(127);
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "peak_rss: waitpid: %s\n", std::strerror(errno));
      return 127;
    }
  }
  rusage usage{};
  if (::getrusage(RUSAGE_CHILDREN, &usage) != 0) {
    std::fprintf(stderr, "peak_rss: getrusage: %s\n", std::strerror(errno));
    return 127;
  }

  std::FILE* out = stderr;
  if (out_path != nullptr) {
    out = std::fopen(out_path, "w");
    if (out == nullptr) {
      std::fprintf(stderr, "peak_rss: cannot create %s: %s\n", out_path, std::strerror(errno));
      return 127;
    }
  }
  const bool written = std::fprintf(out, "%ld\n", usage.ru_maxrss) >= 0;
  const bool closed = out_path != nullptr ? std::fclose(out) == 0 : std::fflush(out) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "peak_rss: writing result: %s\n", std::strerror(errno));
    return 127;
  }

  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}
