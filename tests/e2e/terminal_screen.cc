/*
 * Replays console output byte by byte on a grid of one-byte cells and records what the rows showed
 * over time. Feed runs a three-state parser whose state lives in the object, so an escape sequence
 * may be split between two calls. Put, LineFeed and Control change the grid or the cursor, and
 * Settle copies changed rows into the history. Rows and columns count from 1, array indexes from
 * 0.
 */
#include "terminal_screen.h"

#include <algorithm>
#include <cstdio>

namespace korvald::e2e {
namespace {

std::string Hex(unsigned char b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

// "12;5" -> {12, 5}; empty fields give 0.
std::vector<int> Numbers(std::string_view parameters) {
  // The first 0 is there even for an empty text, so Control can read n[0]. "12;5" builds 1, then
  // 12, then a new 0 that becomes 5.
  std::vector<int> numbers{0};
  for (char c : parameters) {
    if (c == ';') {
      numbers.push_back(0);
    } else {
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

}  // namespace

TerminalScreen::TerminalScreen(int columns) : columns_(columns) {
  for (std::string& r : cells_) r.assign(static_cast<std::size_t>(columns_), ' ');
}

void TerminalScreen::Feed(std::string_view bytes) {
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kText:
        if (b == 0x1B) {
          state_ = State::kEscape;
        } else if (b == '\r') {
          column_ = 1;
        } else if (b == '\n') {
          LineFeed();
          Settle();
        } else if (b >= 0x20 && b != 0x7F) {
          Put(b);
        } else {
          unexpected_.push_back("control byte " + Hex(b));
        }
        break;
      case State::kEscape:
        if (b == '[') {
          parameters_.clear();
          state_ = State::kSequence;
        } else {
          unexpected_.push_back("ESC followed by " + Hex(b));
          state_ = State::kText;
        }
        break;
      case State::kSequence:
        if ((b >= '0' && b <= '9') || b == ';') {
          parameters_.push_back(c);
        } else {
          Control(c, parameters_);
          state_ = State::kText;
        }
        break;
    }
  }
  Settle();
}

void TerminalScreen::Put(unsigned char b) {
  if (column_ > columns_) {  // a full row wraps before the next byte
    ++wraps_;
    // Flagged before LineFeed, which may scroll: the flag then moves up along with its row.
    wrapped_[static_cast<std::size_t>(row_ - 1)] = true;
    column_ = 1;
    LineFeed();
  }
  cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] =
      static_cast<char>(b);
  ++column_;
}

void TerminalScreen::LineFeed() {
  if (row_ < kRows) {
    ++row_;
    return;
  }
  // On the last row the screen scrolls: the top row goes to the end and is blanked. history_ is
  // not rotated, as it belongs to screen positions.
  std::rotate(cells_.begin(), cells_.begin() + 1, cells_.end());
  cells_.back().assign(static_cast<std::size_t>(columns_), ' ');
  std::rotate(wrapped_.begin(), wrapped_.begin() + 1, wrapped_.end());
  wrapped_.back() = false;
}

void TerminalScreen::Control(char final, std::string_view parameters) {
  const std::vector<int> n = Numbers(parameters);
  if (final == 'H' && n.size() <= 2) {
    // A missing or zero field means 1, and larger values stop at the edge: "0;99" on 80 columns
    // gives row 1, column 80.
    row_ = std::clamp(n[0] == 0 ? 1 : n[0], 1, kRows);
    column_ = std::clamp(n.size() < 2 || n[1] == 0 ? 1 : n[1], 1, columns_);
    Settle();
  } else if (final == 'K' && parameters.empty()) {
    std::string& r = cells_[static_cast<std::size_t>(row_ - 1)];
    // After a full row of 80, column_ is 81 and from is 80, the size of the row, so nothing is
    // blanked.
    const std::size_t from = static_cast<std::size_t>(std::min(column_, columns_ + 1) - 1);
    r.replace(from, r.size() - from, r.size() - from, ' ');
    wrapped_[static_cast<std::size_t>(row_ - 1)] = false;
    Settle();  // a status line is drawn up to its clearing
  } else {
    unexpected_.push_back("ESC [ " + std::string(parameters) + " " + final);
  }
}

void TerminalScreen::Settle() {
  for (int r = 1; r <= kRows; ++r) {
    std::vector<std::string>& h = history_[static_cast<std::size_t>(r - 1)];
    const std::string now = Row(r);
    // No history counts as blank, so an untouched row adds nothing, while a row cleared after
    // showing text adds an empty entry.
    const std::string before = h.empty() ? std::string() : h.back();
    if (now != before) h.push_back(now);
  }
}

std::string TerminalScreen::Row(int row) const {
  const std::string& r = cells_[static_cast<std::size_t>(row - 1)];
  // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, which makes the text
  // empty.
  return r.substr(0, r.find_last_not_of(' ') + 1);
}

std::vector<std::string> TerminalScreen::Rows() const {
  std::vector<std::string> rows;
  for (int r = 1; r <= kRows; ++r) rows.push_back(Row(r));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

const std::vector<std::string>& TerminalScreen::RowHistory(int row) const {
  return history_[static_cast<std::size_t>(row - 1)];
}

}  // namespace korvald::e2e
