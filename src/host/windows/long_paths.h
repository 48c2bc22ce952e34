// Paths beyond MAX_PATH on the Windows host: the long current directory,
// and the path each name is opened by.
//
// The process's current directory cannot be longer than MAX_PATH on
// Windows as it ships, and a relative name is looked up through it. A
// directory too long for that is entered by remembering its "\\?\" form
// instead: every name the host layer is given is then joined to it, and
// the process's own current directory is left where it was. Only the host
// layer's own calls use the long directory; that is all the program does.
#pragma once

#include <cstddef>
#include <string_view>

#include "host/files.h"
#include "host/windows/text_encodings.h"

namespace korvald::host::windows {

// The path to open for `name` (the host's bytes): the name itself, or
// joined to the long directory when one has been entered.
HostError PathForName(const char* name, WidePath& out);

// A path relative to the current directory ("db", "..\\x"), joined to the
// long directory when one has been entered: the system would take it
// relative to the process's own current directory. Other paths, and every
// path while there is no long directory, are left as they are.
HostError AgainstLongDirectory(WidePath& path);

// A path of the current directory that CreateFileW can open.
HostError CurrentDirectoryForOpen(WidePath& out);

// Enters the directory `full` (an absolute path, in "\\?\" form or not):
// as the process's current directory when it is short enough to be one,
// else as the long directory. Returns 0 or the error.
HostError EnterAbsolute(const wchar_t* full, std::size_t length);

// The form of an absolute path a user would write: "\\?\C:\x" becomes
// "C:\x" and "\\?\UNC\srv\share" becomes "\\srv\share"; any other path is
// copied.
void PlainForm(std::wstring_view path, WidePath& out);

}  // namespace korvald::host::windows
