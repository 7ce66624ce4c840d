// Text helpers: ordinal and a-z-folding compares, locale-aware case mapping and
// collation (through wide characters), trims and quoting.
#pragma once

#include <string>
#include <string_view>

// Byte-wise compare: negative, 0 or positive.
int CompareStr(std::string_view a, std::string_view b);
// Byte-wise compare folding only the letters a-z (to upper case): at the first
// differing byte the folded bytes are subtracted as unsigned values; equal
// prefixes order by length (-1, 0, 1). So "a" sorts before "_" (0x41 < 0x5F),
// and bytes 128-255 are never folded.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

// ASCII-only case mapping: only a-z / A-Z change.
inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
// Whether s holds word at pos, folding only a-z.
bool StartsTextAt(std::string_view s, size_t pos, std::string_view word);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// Locale-aware case mapping and collation of UTF-8 text through wide characters
// (the C library's towupper/towlower and wcscoll under the current locale).
// Compares answer -1, 0 or 1.
std::string AnsiUpperCase(std::string_view utf8);
std::string AnsiLowerCase(std::string_view utf8);
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);  // upper-cases both first
bool AnsiSameText(std::string_view a, std::string_view b);

// The same on UTF-16 text. A surrogate pair is one character; a zero unit inside
// a text collates as a blank.
std::u16string WideUpperCase(std::u16string_view s);
std::u16string WideLowerCase(std::u16string_view s);
int WideCompareStr(std::u16string_view a, std::u16string_view b);
int WideCompareText(std::u16string_view a, std::u16string_view b);
bool WideSameText(std::u16string_view a, std::u16string_view b);

// Trims characters of codes 0 to 32 (the blank and every control character).
std::string Trim(std::string_view s);
// The same part of s, without a copy.
std::string_view TrimmedView(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::u16string Trim(std::u16string_view s);
std::u16string TrimLeft(std::u16string_view s);
std::u16string TrimRight(std::u16string_view s);

// Whether Ch is a control character (codes 0 to 31 and 127).
bool IsControlChar(char Ch) noexcept;
// s with each control character as its escape
// ("\x01", lower-case digits), as a message shows a name the caller gave:
// whole, and readable.
std::string EscapedControls(std::string_view s);

// s between quotes, each quote inside doubled.
std::string QuotedStr(std::string_view s, char quote = '\'');
// When text[pos] is the quote: the text up to the next single quote, each
// doubled quote inside read as one; pos moves past the closing quote (or to the
// end when there is none). Otherwise "" and pos stays.
std::string ExtractQuotedStr(std::string_view text, size_t& pos, char quote);

// Every occurrence of from (non-empty) replaced by to; with ignoreCase only the
// letters a-z are folded when matching.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to,
                       bool ignoreCase = false);
