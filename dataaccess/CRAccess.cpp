// The data-access core's unit routines.
#include "dataaccess/CRAccess.h"

std::string GetFieldDescTableName(const TCRFieldDesc* FieldDesc) {
  if (FieldDesc == nullptr || FieldDesc->TableInfo == nullptr) return std::string();
  return FieldDesc->TableInfo->GetTableName();
}

std::string ExtractNextToken(const std::string& S, int32_t& Pos) {
  const size_t length = S.size();
  // Pos is 1-based; a value below 1 reads from the start, and one past the end yields an empty
  // token.
  size_t start = Pos < 1 ? 0 : static_cast<size_t>(Pos) - 1;
  if (start > length) start = length;
  size_t end = S.find(';', start);
  if (end == std::string::npos) end = length;
  // Pos lands one past the ';': for "a; b" from 1, the ';' is at index 1, the token is "a" and Pos
  // becomes 3, so the next call returns "b" and sets Pos to 5.
  Pos = static_cast<int32_t>(end + 2);
  if (end == length) Pos = static_cast<int32_t>(length + 1);

  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  size_t first = start;
  size_t last = end;
  while (first < last && blank(S[first])) ++first;
  while (last > first && blank(S[last - 1])) --last;
  return S.substr(first, last - first);
}
