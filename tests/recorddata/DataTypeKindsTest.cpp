// The kinds of the data type codes: every code is text, bytes, a blob or
// none of them, and the layers ask these one lists.
#include <gtest/gtest.h>

#include <cstdint>

#include "recorddata/DataTypeCodes.h"

namespace {

enum Kind { None, Text, Bytes, Blob };

struct Case {
  uint16_t DataType;
  Kind Expected;
};

// Every code the system tags values with, each with its one kind.
const Case kCases[] = {
    {dtUnknown, None},        {dtString, Text},         {dtExtString, Text},
    {dtWideString, Text},     {dtExtWideString, Text},  {dtFixedChar, Text},
    {dtFixedWideChar, Text},  {dtInt8, None},           {dtInt16, None},
    {dtInt32, None},          {dtInt64, None},          {dtUInt8, None},
    {dtUInt16, None},         {dtUInt32, None},         {dtUInt64, None},
    {dtSingle, None},         {dtFloat, None},          {dtExtended, None},
    {dtCurrency, None},       {dtBCD, None},            {dtFMTBCD, None},
    {dtDate, None},           {dtTime, None},           {dtDateTime, None},
    {dtSQLTimeStamp, None},   {dtSQLTimeStampOffset, None}, {dtBoolean, None},
    {dtBytes, Bytes},         {dtVarBytes, Bytes},      {dtExtBytes, Bytes},
    {dtExtVarBytes, Bytes},   {dtBlob, Blob},           {dtMemo, Blob},
    {dtWideMemo, Blob},       {dtVariant, None},        {dtObject, None},
    {dtSpecific36, None},     {dtArray, None},          {dtSpecific38, None},
    {dtGuid, None},           {dtSpecific40, None},     {dtSpecific41, None},
    {dtPyTime, None},         {dtPyTimeStamp, None},
};

TEST(DataTypeKinds, EachCodeHasOneKind) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.DataType);
    EXPECT_EQ(c.Expected == Text, IsTextKind(c.DataType));
    EXPECT_EQ(c.Expected == Bytes, IsBytesKind(c.DataType));
    EXPECT_EQ(c.Expected == Blob, IsBlobKind(c.DataType));
  }
}

TEST(DataTypeKinds, EveryCodeIsInTheTable) {
  // Codes beyond the table's belong to no kind.
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    bool listed = false;
    for (const Case& c : kCases) listed = listed || c.DataType == code;
    if (listed) continue;
    SCOPED_TRACE(code);
    EXPECT_FALSE(IsTextKind(uint16_t(code)) || IsBytesKind(uint16_t(code)) ||
                 IsBlobKind(uint16_t(code)));
  }
}

}  // namespace
