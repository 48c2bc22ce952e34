// A small model of a terminal of 24 rows in raw mode, enough to tell what
// the program's console output looks like on the screen: ESC [ r ; c H,
// ESC [ K, CR, LF and printable bytes. Anything else is noted as
// unexpected. LF moves down one row without going back to column 1, as a
// terminal without output translation does.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace korvald::e2e {

class TerminalScreen {
 public:
  static constexpr int kRows = 24;

  explicit TerminalScreen(int columns = 80);

  void Feed(std::string_view bytes);

  // The text of a row (1-based), without trailing blanks.
  std::string Row(int row) const;
  // All rows, trailing blank rows left out.
  std::vector<std::string> Rows() const;
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }

  // What `row` showed each time the program placed the cursor or ended a
  // line, repeats and the initial blank row left out: the texts one after
  // the other on screen, as a watcher would have seen them.
  const std::vector<std::string>& RowHistory(int row) const;

  // Bytes and sequences the model does not know, readably.
  const std::vector<std::string>& Unexpected() const { return unexpected_; }

  // How often a row was full and the next byte wrapped onto the next row.
  int Wraps() const { return wraps_; }
  // Whether the text of `row` (1-based) goes on in the next row.
  bool WrapsAfter(int row) const { return wrapped_[static_cast<std::size_t>(row - 1)]; }

 private:
  void Put(unsigned char b);
  void LineFeed();
  void Control(char final, std::string_view parameters);
  void Settle();

  int columns_;
  int wraps_ = 0;
  std::array<std::string, kRows> cells_;
  std::array<bool, kRows> wrapped_{};
  std::array<std::vector<std::string>, kRows> history_;
  int row_ = 1;
  int column_ = 1;
  enum class State { kText, kEscape, kSequence } state_ = State::kText;
  std::string parameters_;
  std::vector<std::string> unexpected_;
};

}  // namespace korvald::e2e
