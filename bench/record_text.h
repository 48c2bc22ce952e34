// What records are made of: the format's marks, the fields a record has,
// and the words and codes of their text. Text is code page 437, as the
// checker reads it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace korvald::bench {

using Byte = unsigned char;

// 0xFA · ends a field line, 0xAE « and 0xAF » enclose a code.
inline constexpr Byte kFieldEndByte = 0xFA;
inline constexpr Byte kCodeOpenByte = 0xAE;
inline constexpr Byte kCodeCloseByte = 0xAF;
inline constexpr std::string_view kRecordNumberMark = "R#:";
inline constexpr std::string_view kLineEnd = "\r\n";

// Word lists. Text is code page 437: \x81 ü, \x82 é, \x84 ä, \x87 ç,
// \x94 ö, \xe1 ß. None of them is a byte the checker treats specially.
inline constexpr std::array<std::string_view, 32> kSurnames = {
    "Smith",   "Roberts", "Richards",  "M\x81ller", "Brown",    "Rowe",
    "Fraser",  "Taylor",  "Reynolds",  "Gr\x94\xe1" "er",   "Harris",   "Morris",
    "Carter",  "Rossi",   "Ferrari",   "Baker",     "J\x84ger", "Wright",
    "Robinson", "Price",  "Schr\x94" "der", "Martin", "Russell", "Parker",
    "Turner",  "Ramsay",  "Dupr\x82",  "Laurent",   "Moreau",   "Garcia",
    "Rivera",  "Hughes"};

inline constexpr std::array<std::string_view, 28> kGivenNames = {
    "John",   "Mary",     "Robert", "Rose",    "Ruth",   "William",
    "Sarah",  "Richard",  "Anna",   "Thomas",  "Fran\x87ois", "Marie",
    "Henry",  "Rebecca",  "George", "Rachel",  "Edward", "Margaret",
    "Ren\x82" "e",  "Peter",   "Elizabeth", "Raymond", "Jane",  "Charles",
    "Ralph",  "Emily",    "Arthur", "Grace"};

inline constexpr std::array<std::string_view, 24> kPlaces = {
    "London",   "Richmond", "Reading",  "Bristol",  "York",     "Rouen",
    "Paris",    "Rome",     "Hamburg",  "M\x81nchen", "Dublin", "Rotterdam",
    "Norwich",  "Exeter",   "Bremen",   "Lyon",     "Ripon",    "Oxford",
    "Carlisle", "Durham",   "Rugby",    "Bath",     "Lincoln",  "Rye"};

inline constexpr std::array<std::string_view, 12> kPlaceWords = {
    "parish", "of",  "near", "county", "street", "Road",
    "River",  "farm", "mill", "St.",    "Mary's", "Row"};

inline constexpr std::array<std::string_view, 12> kMonths = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

inline constexpr std::array<std::string_view, 64> kProseWords = {
    "the",      "of",       "and",      "in",       "to",        "a",
    "was",      "his",      "her",      "from",     "at",        "by",
    "with",     "for",      "on",       "as",       "recorded",  "register",
    "entry",    "baptism",  "marriage", "burial",   "witness",   "son",
    "daughter", "wife",     "widow",    "labourer", "farmer",    "merchant",
    "clerk",    "servant",  "years",    "aged",     "about",     "copy",
    "original", "page",     "see",      "also",     "letter",    "dated",
    "census",   "household", "Rector",  "Rev.",     "Registry",  "Record",
    "REGISTER", "Roll",     "returned", "moved",    "later",     "church",
    "stated",   "unclear",  "reading",  "probably", "brother",   "sister",
    "mentioned", "will",    "estate",   "Roman"};

struct Code {
  std::string_view open;
  std::string_view close;
};

// Paired style codes wrap a word; lead codes precede one.
inline constexpr std::array<Code, 4> kStyleCodes = {{
    {"\xae" "MDBO\xaf", "\xae" "MDNM\xaf"},
    {"\xae" "MDUL\xaf", "\xae" "MDNM\xaf"},
    {"\xae" "MDIT\xaf", "\xae" "MDNM\xaf"},
    {"\xae" "MDBO\xaf", "\xae" "MDNM\xaf"},
}};

inline constexpr std::array<std::string_view, 5> kLeadCodes = {
    "\xae" "TS20\xaf", "\xae" "TS5\xaf", "\xae" "LD=\xaf", "\xae" "LD.\xaf",
    "\xae" "IN2\xaf"};

inline constexpr std::string_view kBoldOn = "\xae" "MDBO\xaf";
inline constexpr std::string_view kBoldOff = "\xae" "MDNM\xaf";
inline constexpr std::string_view kRecordEnd = "\xae" "PG\xaf\r\n";

// Letters that pad a field to its exact length when no word is long enough.
inline constexpr std::string_view kFiller =
    "etaoinshrdlucmfwypvbgkqjxzetaoinshrdlucmfwypvbgkqjxzetaoinshrdlu";

// What a field's text is made of (see the record writer's words).
enum class TextKind { kName, kGiven, kDate, kPlace, kProse };

struct FieldType {
  std::string_view label;  // empty: a continuation line without label
  TextKind kind;
  std::size_t minLength;  // of the whole field line, CR LF included
  std::size_t maxLength;
};

// The fields a record starts with; longer records continue with notes.
inline constexpr std::array<FieldType, 14> kLeadingFields = {{
    {"Surname: ", TextKind::kName, 16, 36},
    {"Given names: ", TextKind::kGiven, 20, 48},
    {"Born: ", TextKind::kDate, 16, 28},
    {"Birthplace: ", TextKind::kPlace, 20, 56},
    {"Father: ", TextKind::kGiven, 16, 44},
    {"Mother: ", TextKind::kGiven, 16, 44},
    {"Occupation: ", TextKind::kProse, 20, 48},
    {"Married: ", TextKind::kDate, 16, 28},
    {"Spouse: ", TextKind::kName, 16, 44},
    {"Residence: ", TextKind::kPlace, 24, 72},
    {"Died: ", TextKind::kDate, 16, 28},
    {"Buried: ", TextKind::kPlace, 20, 56},
    {"Source: ", TextKind::kProse, 32, 120},
    {"Reference: ", TextKind::kProse, 20, 48},
}};

inline constexpr FieldType kNotesField = {"Notes: ", TextKind::kProse, 40, 220};
inline constexpr FieldType kContinuationField = {"", TextKind::kProse, 30, 200};

}  // namespace korvald::bench
