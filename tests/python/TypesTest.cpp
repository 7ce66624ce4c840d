// Value kinds of Python objects and the module's kind and data type maps.
#include <gtest/gtest.h>

#include "python/Python_Types.h"
#include "recorddata/DataTypeCodes.h"
#include "tests/python/PythonTestSupport.h"

namespace {

// bool is its own kind apart from int, while a subclass of int is still ptLong. Classes are
// ptType, any object with __call__ is ptCallable, and any object with __next__ is ptIterator.
TEST(PythonTypes, KindsOfObjects) {
  ASSERT_NE(TestModule(), nullptr);
  const struct {
    const char* Expression;
    TPythonType Kind;
  } cases[] = {
      {"None", ptNone},
      {"True", ptBool},
      {"False", ptBool},
      {"1", ptLong},
      {"type('Sub', (int,), {})(3)", ptLong},
      {"1.5", ptFloat},
      {"'x'", ptUnicode},
      {"b'x'", ptBytes},
      {"bytearray(b'x')", ptUnknown},
      {"memoryview(b'x')", ptUnknown},
      {"datetime.datetime(2024, 1, 2)", ptDateTime},
      {"datetime.date(2024, 1, 2)", ptDate},
      {"datetime.time(1, 2)", ptTime},
      {"(1,)", ptTuple},
      {"[1]", ptList},
      {"{}", ptDict},
      {"array.array('b')", ptArray},
      {"str", ptType},
      {"len", ptCallable},
      {"type('C', (), {'__call__': lambda self: 1})()", ptCallable},
      {"(x for x in [])", ptIterator},
      {"iter([])", ptIterator},
      {"type('I', (), {'__next__': lambda self: 1})()", ptIterator},
      // A class without __next__ holds the interpreter's placeholder in its slot.
      {"type('P', (), {})()", ptUnknown},
      {"object()", ptUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expression);
    TPyRef object = Eval(c.Expression);
    EXPECT_EQ(static_cast<int>(GetPythonKind(object.Get())), static_cast<int>(c.Kind));
  }
  // A null object is expected to give ptUnknown rather than fail.
  EXPECT_EQ(GetPythonKind(nullptr), ptUnknown);
}

TEST(PythonTypes, KindNames) {
  EXPECT_STREQ(PythonTypeName(ptArray), "array.array");
  EXPECT_STREQ(PythonTypeName(ptNegInfinity), "-Infinity");
  EXPECT_STREQ(PythonTypeName(ptUnicode), "Unicode");
  EXPECT_STREQ(PythonTypeName(ptObject), "Object");
}

// For each row, both modules' GetParamDataType are checked. A str of length 65535 maps to dtString
// and one of 65536 to dtMemo. ptBinary is the one kind where the modules differ: dtBlob in the
// base module, dtBytes in the InterBase one.
TEST(PythonTypes, ParamDataTypes) {
  TPythonModule base;
  TPythonInterBaseModule interbase;
  const struct {
    TPythonType Kind;
    int Length;
    uint16_t Base;
    uint16_t InterBase;
  } cases[] = {
      {ptLong, 0, dtInt64, dtInt64},
      {ptFloat, 0, dtFloat, dtFloat},
      {ptUnicode, 65535, dtString, dtString},
      {ptUnicode, 65536, dtMemo, dtMemo},
      {ptBytes, 0, dtBytes, dtBytes},
      {ptBinary, 0, dtBlob, dtBytes},
      {ptDate, 0, dtDate, dtDate},
      {ptTime, 0, dtTime, dtTime},
      {ptDateTime, 0, dtSQLTimeStamp, dtSQLTimeStamp},
      {ptBool, 0, dtBoolean, dtBoolean},
      {ptNone, 0, dtUnknown, dtUnknown},
      {ptDict, 0, dtUnknown, dtUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PythonTypeName(c.Kind) + std::string(" ") + std::to_string(c.Length));
    // Starting sub at 99 shows that the call writes 0 into it rather than leaving it alone.
    uint16_t sub = 99;
    EXPECT_EQ(base.GetParamDataType(c.Kind, c.Length, sub), c.Base);
    EXPECT_EQ(sub, 0);
    sub = 99;
    EXPECT_EQ(interbase.GetParamDataType(c.Kind, c.Length, sub), c.InterBase);
    EXPECT_EQ(sub, 0);
  }
}

// Codes 409, 410, 411 and 416 get a kind only from the InterBase module; the base module gives
// ptUnknown. The codes 412 and 42 are unknown to both.
TEST(PythonTypes, KindsOfDataTypes) {
  TPythonModule base;
  TPythonInterBaseModule interbase;
  const struct {
    uint16_t DataType;
    TPythonType Base;
    TPythonType InterBase;
  } cases[] = {
      {dtUnknown, ptUnknown, ptUnknown},   {dtString, ptUnicode, ptUnicode},
      {dtFixedWideChar, ptUnicode, ptUnicode}, {dtInt8, ptLong, ptLong},
      {dtUInt64, ptLong, ptLong},          {dtSingle, ptFloat, ptFloat},
      {dtFMTBCD, ptFloat, ptFloat},        {dtDate, ptDate, ptDate},
      {dtTime, ptTime, ptTime},            {dtDateTime, ptDateTime, ptDateTime},
      {dtSQLTimeStampOffset, ptDateTime, ptDateTime}, {dtBoolean, ptBool, ptBool},
      {dtBytes, ptBytes, ptBytes},         {dtExtVarBytes, ptBytes, ptBytes},
      {dtBlob, ptBinary, ptBinary},        {dtMemo, ptUnicode, ptUnicode},
      {dtWideMemo, ptUnicode, ptUnicode},  {dtVariant, ptUnknown, ptUnknown},
      {dtObject, ptSpecific, ptSpecific},  {dtSpecific38, ptSpecific, ptSpecific},
      {dtGuid, ptUnicode, ptUnicode},      {dtSpecific41, ptSpecific, ptSpecific},
      {42, ptUnknown, ptUnknown},          {dtPyTime, ptTime, ptTime},
      {dtPyTimeStamp, ptTime, ptTime},     {409, ptUnknown, ptDate},
      {410, ptUnknown, ptTime},            {411, ptUnknown, ptDateTime},
      {416, ptUnknown, ptBytes},           {412, ptUnknown, ptUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.DataType);
    EXPECT_EQ(base.GetPythonKindOfDataType(c.DataType, 0), c.Base);
    EXPECT_EQ(interbase.GetPythonKindOfDataType(c.DataType, 0), c.InterBase);
  }
}

// For every family, the base module leaves the code array empty. The InterBase module fills in the
// family's codes, and dates come in the order 411, 409, 410. pdRowId and pdSpecific get none.
TEST(PythonTypes, DbTypeCodesOfFamilies) {
  TPythonModule base;
  TPythonInterBaseModule interbase;
  const struct {
    TPythonDbType Family;
    TPythonDbTypeArray Codes;
  } cases[] = {
      {pdString, {412, 413, 417}},
      {pdBinary, {414, 415, 416}},
      {pdNumber, {401, 402, 403, 404, 405, 406, 407, 408}},
      {pdDateTime, {411, 409, 410}},
      {pdRowId, {}},
      {pdSpecific, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Family));
    // The array starts with one element, so the empty check shows that the base call clears the
    // array rather than leaving it untouched.
    TPythonDbTypeArray codes{1};
    base.GetDbTypeCodes(codes, c.Family);
    EXPECT_TRUE(codes.empty());
    interbase.GetDbTypeCodes(codes, c.Family);
    EXPECT_EQ(codes, c.Codes);
  }
}

}  // namespace
