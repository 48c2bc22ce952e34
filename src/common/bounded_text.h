// A byte string with a fixed maximum length and no heap storage.
//
// Assigning or appending more than fits keeps the leading bytes up to the
// bound and silently drops the rest; that truncation is part of how names
// and directory texts are shown, so it is not an error.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace korvald::common {

inline constexpr std::size_t kDefaultTextBound = 255;

template <std::size_t Bound = kDefaultTextBound>
struct BoundedText {
  std::array<char, Bound> bytes{};
  std::size_t length = 0;

  std::string_view View() const { return {bytes.data(), length}; }
};

template <std::size_t Bound>
void Clear(BoundedText<Bound>& text) {
  text.length = 0;
}

template <std::size_t Bound>
void Append(BoundedText<Bound>& text, std::string_view more) {
  const std::size_t room = Bound - text.length;
  const std::size_t take = more.size() < room ? more.size() : room;
  for (std::size_t i = 0; i < take; ++i) text.bytes[text.length + i] = more[i];
  text.length += take;
}

template <std::size_t Bound>
void Assign(BoundedText<Bound>& text, std::string_view value) {
  Clear(text);
  Append(text, value);
}

// Joins up to four pieces into one text, cut at the bound.
template <std::size_t Bound = kDefaultTextBound>
BoundedText<Bound> Join(std::string_view a, std::string_view b = {},
                        std::string_view c = {}, std::string_view d = {}) {
  BoundedText<Bound> text;
  Append(text, a);
  Append(text, b);
  Append(text, c);
  Append(text, d);
  return text;
}

}  // namespace korvald::common
