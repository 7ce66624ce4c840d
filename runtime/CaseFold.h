// Unicode's full case folding, from a table of our own: what a character
// folds to is the same on every machine and under every process locale.
#pragma once

#include <cstdint>
#include <string>

// Appends the UTF-8 of what codePoint folds to: Unicode's full case folding
// (its common and full mappings, as Python's str.casefold() gives them), so
// "ß", "SS" and "ss" fold alike, U+0130 folds to "i" and U+0307, and the
// dotless "ı" folds to itself, distinct from "I" and "i". A code point that
// folds to nothing else, a surrogate included, is appended as it is (as
// AppendUtf8 writes it).
void AppendCaseFolded(uint32_t codePoint, std::string& out);
