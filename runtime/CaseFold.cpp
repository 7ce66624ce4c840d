// Unicode's full case folding through the table tools/case_folding.py made.
#include "runtime/CaseFold.h"

#include <algorithm>
#include <iterator>

#include "runtime/Unicode.h"

namespace {

struct TCaseFolding {
  uint32_t Code;
  uint32_t Folded[3];  // 0 after the last
};

constexpr TCaseFolding CaseFoldings[] = {
#include "runtime/CaseFoldTable.inc"
};

constexpr bool InCodeOrder() {
  for (size_t i = 1; i < std::size(CaseFoldings); ++i)
    if (CaseFoldings[i - 1].Code >= CaseFoldings[i].Code) return false;
  return true;
}
// Checked at compile time: the lower_bound search below needs the rows in strictly ascending code
// order, so an unsorted or repeated row fails the build.
static_assert(InCodeOrder(), "the folding table is searched by code");

}  // namespace

void AppendCaseFolded(uint32_t codePoint, std::string& out) {
  // Below 0x80 only A-Z change, by adding 32 ('A' 0x41 becomes 'a' 0x61), with no table search.
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint >= 'A' && codePoint <= 'Z' ? codePoint + 32 : codePoint);
    return;
  }
  const auto* end = std::end(CaseFoldings);
  const auto* found = std::lower_bound(
      std::begin(CaseFoldings), end, codePoint,
      [](const TCaseFolding& Entry, uint32_t Code) { return Entry.Code < Code; });
  // No row, or only a row for a larger code, means the code point folds to itself.
  if (found == end || found->Code != codePoint) {
    AppendUtf8(codePoint, out);
    return;
  }
  for (const uint32_t folded : found->Folded) {
    if (folded == 0) break;
    AppendUtf8(folded, out);
  }
}
