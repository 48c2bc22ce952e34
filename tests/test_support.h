// Shared helpers for the tests: a readable notation for data bytes,
// temporary directories, and whole-file reads and writes.
#pragma once

#include <string>
#include <string_view>

namespace korvald::testing {

// Turns readable UTF-8 into the code page 437 bytes the program handles:
// « » · ─ ÿ become 0xAE 0xAF 0xFA 0xC4 0xFF; everything else is copied.
std::string Cp437(std::string_view utf8);

// The other way round, for readable failure messages.
std::string Readable(std::string_view cp437);

// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// Changes into a directory for the life of the object.
class InDirectory {
 public:
  explicit InDirectory(const std::string& path);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::string previous_;
};

// Standard error of a run without a terminal, less the lines that only
// tell the user more than the report (the closing summary line, the words
// after a "Runtime error" line, files beyond a gap in the series, names
// that cannot be read): what is left are the status texts and console
// lines of the program's own rules, byte for byte.
std::string DocumentLines(std::string_view console);

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace korvald::testing
