// Helpers for the Windows host tests: wide paths, temporary directories,
// whole-file reads and writes, all through the Win32 API itself.
#pragma once

#include <string>
#include <string_view>
#include <windows.h>

namespace korvald::wintest {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// A fresh directory under the temporary folder, removed with everything
// in it (read-only entries too) when the object goes.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  const std::wstring& path() const { return path_; }
  std::wstring operator/(std::wstring_view name) const {
    return path_ + L"\\" + std::wstring(name);
  }

 private:
  std::wstring path_;
};

// Makes `path` the current directory for the life of the object.
class InDirectory {
 public:
  explicit InDirectory(const std::wstring& path);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::wstring previous_;
};

std::wstring CurrentDirectory();
void WriteWholeFile(const std::wstring& path, std::string_view bytes);
std::string ReadWholeFile(const std::wstring& path);
bool Exists(const std::wstring& path);
void MakeDirectory(const std::wstring& path);
// Removes a directory tree, clearing read-only attributes on the way.
void RemoveTree(const std::wstring& path);
// "\\?\" in front of an absolute drive path, for paths beyond MAX_PATH.
std::wstring Extended(const std::wstring& path);

}  // namespace korvald::wintest
