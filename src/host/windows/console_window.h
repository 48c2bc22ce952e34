// Within the Windows host: whether the run's console window is its own.
#pragma once

namespace korvald::host::windows {

// A console that no other process shares, read and written by the run
// (not redirected), is a window the run was started in: from Explorer, a
// shortcut, or a folder dropped on the program. It closes as the run ends,
// so the run waits for a key first.
inline bool OwnsItsWindow(unsigned long processesOnConsole, bool inputIsConsole,
                          bool errorIsConsole) {
  return processesOnConsole == 1 && inputIsConsole && errorIsConsole;
}

}  // namespace korvald::host::windows
