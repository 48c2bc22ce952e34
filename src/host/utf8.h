// Well-formed UTF-8, as Unicode defines it: what the console lets through
// as a character, and what the Windows host turns into UTF-16.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvald::host {

// The length of the well-formed UTF-8 character at the start of `text`,
// or 0 when none starts there (or `text` is empty). The lead byte gives
// the length, the second byte's range excludes overlong forms (after E0
// only A0-BF, after F0 only 90-BF; C0, C1 never lead), UTF-16 surrogates
// (after ED only 80-9F) and anything above U+10FFFF (after F4 only 80-8F;
// F5-FF never lead), and every byte must be there.
constexpr std::size_t Utf8CharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the byte after the lead
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  return length;
}

// The code point of a well-formed character of `length` bytes at `text`.
constexpr char32_t Utf8CodePoint(std::string_view text, std::size_t length) {
  constexpr char32_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t code = static_cast<unsigned char>(text[0]) & kLeadBits[length];
  for (std::size_t i = 1; i < length; ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
  }
  return code;
}

}  // namespace korvald::host
