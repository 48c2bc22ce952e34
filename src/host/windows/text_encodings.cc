/*
 * Converts between UTF-8, UTF-16 and code page 437 in two ways. ToWide, AppendWide and ToUtf8 hand
 * the whole text to Windows and report failure when it does not fit. Utf8ToCp437, Utf8ToUtf16 and
 * ToUtf8Cut go character by character, replace malformed input and stop before the first character
 * that does not fit. The two that read UTF-8 this way share NextCharacter and report the bytes
 * used, so a caller can go on from there.
 */
#include "host/windows/text_encodings.h"

#include <climits>

namespace korvald::host::windows {
namespace {

// The characters of code page 437's bytes 0x80-0xFF.
constexpr char16_t kCp437Upper[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// A linear search of the table: U+2588 is found at index 0x5B and gives 0xDB.
char Cp437Byte(wchar_t unit) {
  if (unit < 0x80) return static_cast<char>(unit);
  for (std::size_t i = 0; i < 128; ++i) {
    if (static_cast<wchar_t>(kCp437Upper[i]) == unit) return static_cast<char>(0x80 + i);
  }
  return '?';
}

bool IsHighSurrogate(wchar_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(wchar_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kFirstSupplementary = 0x10000;

// The character at the start of `utf8` (not empty) and its length.
struct Character {
  std::size_t length;
  char32_t code;
};
Character NextCharacter(std::string_view utf8) {
  const std::size_t length = Utf8CharacterLength(utf8);
  // The length is never 0, so the loops below always move on: a stray 0xFF counts as one character
  // of one byte.
  if (length == 0) return {1, kReplacement};
  return {length, Utf8CodePoint(utf8, length)};
}

// The UTF-8 bytes of `code` (below 0x110000, no surrogate) at `out`.
std::size_t PutUtf8(char32_t code, char* out) {
  const auto byte = [](char32_t v) { return static_cast<char>(static_cast<unsigned char>(v)); };
  if (code < 0x80) {
    out[0] = byte(code);
    return 1;
  }
  // U+00E9 becomes C3 A9: the top bits, 3, go into the lead byte and the low six, 0x29, into the
  // next.
  if (code < 0x800) {
    out[0] = byte(0xC0 | (code >> 6));
    out[1] = byte(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < kFirstSupplementary) {
    out[0] = byte(0xE0 | (code >> 12));
    out[1] = byte(0x80 | ((code >> 6) & 0x3F));
    out[2] = byte(0x80 | (code & 0x3F));
    return 3;
  }
  // U+1F600 takes this branch and becomes F0 9F 98 80.
  out[0] = byte(0xF0 | (code >> 18));
  out[1] = byte(0x80 | ((code >> 12) & 0x3F));
  out[2] = byte(0x80 | ((code >> 6) & 0x3F));
  out[3] = byte(0x80 | (code & 0x3F));
  return 4;
}

}  // namespace

HostError ToWide(std::string_view utf8, WidePath& out) {
  out.length = 0;
  out.text[0] = L'\0';
  return AppendWide(utf8, out);
}

// `out.length` must be valid on entry, and it grows only on success.
HostError AppendWide(std::string_view utf8, WidePath& out) {
  // Ends the text at its recorded length again, dropping anything a failed append left beyond it.
  out.text[out.length] = L'\0';
  if (utf8.empty()) return 0;
  const std::size_t room = kWidePathCapacity - 1 - out.length;
  // No room at all would make the call below count rather than convert.
  if (room == 0 || utf8.size() >= static_cast<std::size_t>(INT_MAX)) {
    return ERROR_FILENAME_EXCED_RANGE;
  }
  const int n =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          out.text + out.length, static_cast<int>(room));
  if (n <= 0) {
    const DWORD error = GetLastError();
    return error == ERROR_INSUFFICIENT_BUFFER ? ERROR_FILENAME_EXCED_RANGE
                                              : static_cast<HostError>(error);
  }
  out.length += static_cast<std::size_t>(n);
  out.text[out.length] = L'\0';
  return 0;
}

// Takes all of `wide` or reports 0; ToUtf8Cut is the one that keeps what fits. Empty text also
// gives 0.
std::size_t ToUtf8(std::wstring_view wide, char* out, std::size_t capacity) {
  if (wide.empty()) return 0;
  if (wide.size() >= static_cast<std::size_t>(INT_MAX)) return 0;
  const int room =
      capacity < static_cast<std::size_t>(INT_MAX) ? static_cast<int>(capacity) : INT_MAX;
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out,
                                    room, nullptr, nullptr);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

wchar_t FromCp437(char byte) {
  const auto b = static_cast<unsigned char>(byte);
  return b < 0x80 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(kCp437Upper[b - 0x80]);
}

std::size_t CharacterLength(std::string_view utf8) { return NextCharacter(utf8).length; }

// With capacity 1, the bytes C3 A9 21 give the single byte 0x82 and `taken` is 2, so the next call
// starts at the "!".
std::size_t Utf8ToCp437(std::string_view utf8, char* out, std::size_t capacity,
                        std::size_t* taken) {
  std::size_t n = 0;
  std::size_t at = 0;
  while (at < utf8.size() && n < capacity) {
    const Character c = NextCharacter({utf8.data() + at, utf8.size() - at});
    // The range test must come before the cast: wchar_t has 16 bits here, and U+100E9 would be cut
    // to U+00E9 and shown as that letter.
    out[n++] = c.code < kFirstSupplementary ? Cp437Byte(static_cast<wchar_t>(c.code)) : '?';
    at += c.length;
  }
  if (taken != nullptr) *taken = at;
  return n;
}

std::size_t Utf8ToUtf16(std::string_view utf8, wchar_t* out, std::size_t capacity,
                        std::size_t& taken) {
  std::size_t n = 0;
  taken = 0;
  while (taken < utf8.size()) {
    const Character c = NextCharacter({utf8.data() + taken, utf8.size() - taken});
    if (c.code < kFirstSupplementary) {
      if (n + 1 > capacity) break;
      out[n++] = static_cast<wchar_t>(c.code);
    } else {
      // Both halves of a pair are written or neither, so one free unit stays unused and `taken`
      // stops before the character.
      if (n + 2 > capacity) break;
      // U+1F600 leaves 0xF600 here; its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
      // give DE00.
      const char32_t v = c.code - kFirstSupplementary;
      out[n++] = static_cast<wchar_t>(0xD800 + (v >> 10));
      out[n++] = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
    }
    taken += c.length;
  }
  return n;
}

std::size_t ToUtf8Cut(std::wstring_view wide, char* out, std::size_t capacity) {
  constexpr std::size_t kLongestCharacter = 4;
  std::size_t n = 0;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t code = static_cast<char32_t>(wide[i]);
    if (IsHighSurrogate(wide[i]) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
      // The reverse of the split in Utf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which
      // is U+1F600.
      code = kFirstSupplementary + ((code - 0xD800) << 10) +
             (static_cast<char32_t>(wide[i + 1]) - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(wide[i]) || IsLowSurrogate(wide[i])) {
      code = kReplacement;
    }
    // Encoded aside first, because the length must be known before anything goes into `out`.
    char bytes[kLongestCharacter];
    const std::size_t length = PutUtf8(code, bytes);
    // Stops here instead of skipping ahead, since a shorter character further on might fit and
    // leave a gap in the text.
    if (n + length > capacity) break;
    for (std::size_t k = 0; k < length; ++k) out[n++] = bytes[k];
  }
  return n;
}

}  // namespace korvald::host::windows
