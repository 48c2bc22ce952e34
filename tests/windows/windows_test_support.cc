/*
 * Wraps Win32 file calls for tests, turning setup failures into exceptions while cleanup ignores
 * errors. Text is UTF-16 for the system and UTF-8 for messages. Two scope objects hold state: one
 * owns a new directory and deletes it, the other switches the process-wide current directory and
 * restores it. Create the directory object first, so that the switch is undone before removal;
 * Windows does not remove a directory that is current.
 */
#include "windows_test_support.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace korvald::wintest {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. The explicit length means no terminator is counted: the two
  // bytes of "é" give n = 1.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring Extended(const std::wstring& path) {
  // Already prefixed paths pass through unchanged, which RemoveTree needs because it recurses with
  // prefixed children. The prefix turns off path normalisation, so relative paths and forward
  // slashes do not work here.
  return path.rfind(L"\\\\?\\", 0) == 0 ? path : L"\\\\?\\" + path;
}

TempDirectory::TempDirectory() {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  // Zero is failure; a result above MAX_PATH is the size needed, with no usable path in the
  // buffer.
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
  std::wstring root(base, n);
  if (root.back() == L'\\') root.pop_back();
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::wstring candidate =
        root + L"\\korvald-host-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
        std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt);
    // Creation fails if the name exists, so success proves the directory is new. A failure moves
    // on to the next suffix, 0 to 999.
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary directory");
}

TempDirectory::~TempDirectory() { RemoveTree(path_); }

InDirectory::InDirectory(const std::wstring& path) : previous_(CurrentDirectory()) {
  // A throw here skips the destructor, which is harmless as the directory has not changed.
  if (!SetCurrentDirectoryW(path.c_str())) throw std::runtime_error("SetCurrentDirectoryW failed");
}

InDirectory::~InDirectory() { SetCurrentDirectoryW(previous_.c_str()); }

std::wstring CurrentDirectory() {
  // 32767 at most: the system counts the buffer in 16-bit byte counts.
  std::vector<wchar_t> buffer(32767);
  const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  return std::wstring(buffer.data(), n);
}

void WriteWholeFile(const std::wstring& path, std::string_view bytes) {
  const HANDLE h = CreateFileW(Extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + Utf8(path));
  DWORD n = 0;
  // Comparing with the full size also catches a length cut by the cast: 2^32 + 5 bytes would write
  // only 5.
  const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
                  n == bytes.size();
  CloseHandle(h);
  if (!ok) throw std::runtime_error("cannot write " + Utf8(path));
}

std::string ReadWholeFile(const std::wstring& path) {
  const HANDLE h = CreateFileW(Extended(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + Utf8(path));
  std::string out;
  // A 10000-byte file arrives as 4096, 4096 and 1808 bytes, then a zero count ends the loop.
  char chunk[4096];
  DWORD n = 0;
  while (ReadFile(h, chunk, sizeof chunk, &n, nullptr) && n > 0) out.append(chunk, n);
  CloseHandle(h);
  return out;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(Extended(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void MakeDirectory(const std::wstring& path) {
  if (!CreateDirectoryW(Extended(path).c_str(), nullptr)) {
    throw std::runtime_error("cannot make directory " + Utf8(path));
  }
}

void RemoveTree(const std::wstring& path) {
  const std::wstring long_path = Extended(path);
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW((long_path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = long_path + L"\\" + name;
      // Read-only entries cannot be deleted until this is cleared. The tests below use the
      // attributes saved in entry, so the reset does not affect them.
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveTree(child);
      } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // A directory link or junction is removed itself, never entered, so its target keeps its
        // contents.
        RemoveDirectoryW(child.c_str());
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &entry));
    // The search handle must be closed first, as it keeps the directory in use.
    FindClose(find);
  }
  RemoveDirectoryW(long_path.c_str());
}

}  // namespace korvald::wintest
