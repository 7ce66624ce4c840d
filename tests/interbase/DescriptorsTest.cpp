// The provider's parameter and field descriptors, a parameter described from
// a variable, and the time-zone value without client time-zone utilities.
#include <gtest/gtest.h>

#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCFieldDesc.h"
#include "interbase/IBCParamDesc.h"
#include "interbase/IBCTimeStampTZ.h"
#include "recorddata/Blob.h"
#include "recorddata/DataTypeCodes.h"
#include "tests/interbase/ClientTestSupport.h"
#include "tests/support/MessageOf.h"

namespace {

// Takes ownership of the factory's object so each test frees its parameter; the static_cast relies
// on Create building a TIBCParamDesc.
std::unique_ptr<TIBCParamDesc> NewParam() {
  return std::unique_ptr<TIBCParamDesc>(static_cast<TIBCParamDesc*>(TIBCParamDesc::Create()));
}

// A fresh parameter has DBType -1 until a statement describes it. It has one indicator for its
// single row, no data buffer yet and no value array of its own.
TEST(IBCParamDesc, NewParameterHasNoDatabaseTypeAndOneIndicator) {
  auto param = NewParam();
  EXPECT_EQ(param->DBType, -1);
  EXPECT_EQ(param->Indicators.size(), 1u);
  EXPECT_TRUE(param->DataBuffer.empty());
  EXPECT_FALSE(param->OwnsValueArray);
}

// SetValue picks a type from an unsigned 64-bit value only while the parameter has none. Even the
// largest such value becomes dtInt64, a dtInt32 parameter stays dtInt32, and a signed value leaves
// the type dtUnknown.
TEST(IBCParamDesc, UnsignedValueTypesOnlyAParameterWithoutType) {
  auto untyped = NewParam();
  untyped->SetValue(Variant(uint64_t(18446744073709551615u)));
  EXPECT_EQ(untyped->GetDataType(), dtInt64);
  auto typed = NewParam();
  typed->SetDataType(dtInt32);
  typed->SetValue(Variant(uint64_t(7)));
  EXPECT_EQ(typed->GetDataType(), dtInt32);
  auto signedValue = NewParam();
  signedValue->SetValue(Variant(int64_t(7)));
  EXPECT_EQ(signedValue->GetDataType(), dtUnknown);
}

// A date-time parameter with the dtTimeStampTZ sub type counts as a time-zone one and reports that
// sub type as its code. Row 0 has no object, so it reads null and clearing its null flag has no
// effect. Row 1 holds an object that was never given a value, so it reads null too.
TEST(IBCParamDesc, TimeZoneRowsAreNullWithoutAnObject) {
  auto param = NewParam();
  param->SetDataType(dtDateTime);
  param->SetSubDataType(dtTimeStampTZ);
  param->SetArraySize(2);
  ASSERT_TRUE(param->IsTimeZoneParam());
  EXPECT_EQ(param->TimeZoneCode(), dtTimeStampTZ);

  // Built with no client time-zone utilities, so this object never takes a value.
  TSharedRef<TIBCTimeStampTZ> value(new TIBCTimeStampTZ(nullptr, dtTimeStampTZ));
  param->SetItemObject(1, value.get());
  EXPECT_TRUE(param->GetItemNull(0));
  param->SetItemNull(0, false);  // no object: nothing changes
  EXPECT_TRUE(param->GetItemNull(0));
  EXPECT_TRUE(param->GetItemNull(1));  // the object is null
}

// With three memo rows, AllocBlob gives every row a distinct TBlob whose only reference is the
// parameter's, hence RefCount 1. A second call leaves rows that already hold an object alone.
TEST(IBCParamDesc, AllocBlobGivesEachRowItsOwnObject) {
  auto param = NewParam();
  param->SetDataType(dtMemo);
  param->SetArraySize(3);
  param->AllocBlob();
  TSharedObject* seen[3] = {};
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    seen[i] = param->GetItemObject(i);
    ASSERT_NE(dynamic_cast<TBlob*>(seen[i]), nullptr);
    EXPECT_EQ(seen[i]->RefCount(), 1);
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[1], seen[2]);
  param->AllocBlob();  // rows with an object keep it
  EXPECT_EQ(param->GetItemObject(2), seen[2]);

  // An array value without a connection takes the first client library loaded.
  GDSList->GetGDS(TestClientLibraryPath());
  // The array parameter relies on the library loaded just above. AllocBlob then puts one object on
  // the parameter itself, and GetObject returns that same object.
  auto array = NewParam();
  array->SetDataType(dtArray);
  EXPECT_TRUE(array->IsBlobDataType());
  array->AllocBlob();
  EXPECT_NE(array->GetParamObject(), nullptr);
  EXPECT_EQ(array->GetObject(), array->GetParamObject());
}

// GetValueBytes points into a byte-array variant's data, so index 2 of {1, 2, 3} reads 3. It gives
// nullptr for an empty or null variant and throws SUnknownValueType for an int32 value.
TEST(IBCParamDesc, ValueBytes) {
  const Variant bytes = VarArrayOfBytes(std::vector<uint8_t>{1, 2, 3});
  ASSERT_NE(TIBCParamDesc::GetValueBytes(bytes), nullptr);
  EXPECT_EQ(TIBCParamDesc::GetValueBytes(bytes)[2], 3);
  EXPECT_EQ(TIBCParamDesc::GetValueBytes(Variant()), nullptr);
  EXPECT_EQ(TIBCParamDesc::GetValueBytes(Variant::Null()), nullptr);
  EXPECT_EQ(MessageOf<Exception>([] { TIBCParamDesc::GetValueBytes(Variant(int32_t(1))); }),
            SUnknownValueType);
}

// MakeValueArray does nothing with the default single row. With four rows the value becomes a
// four-entry array that the parameter owns, and ClearValue drops both the array and the ownership
// flag.
TEST(IBCParamDesc, OwnValueArrayGoesWithTheValue) {
  auto param = NewParam();
  param->MakeValueArray();  // one row: nothing
  EXPECT_FALSE(param->OwnsValueArray);
  param->SetArraySize(4);
  param->MakeValueArray();
  EXPECT_TRUE(param->OwnsValueArray);
  ASSERT_NE(param->GetValue().Rows(), nullptr);
  EXPECT_EQ(param->GetValue().Rows()->size(), 4u);
  param->ClearValue();
  EXPECT_FALSE(param->OwnsValueArray);
  EXPECT_EQ(param->GetValue().Rows(), nullptr);
}

// Each data type sets two fetch flags: whether the field reads through a separate fetch buffer and
// whether the fetched bytes need converting. The same field is retyped row after row, so the table
// also checks that SetDataType clears flags an earlier type set, as dtWideString followed by
// dtInt32 shows.
TEST(IBCFieldDesc, FetchFlagsFollowTheDataType) {
  static const TDataClass dataClass;
  struct Row {
    uint16_t dataType;
    bool usesBuffer;
    bool converts;
  };
  // Wide strings, blobs and external strings use the buffer and convert. Narrow strings, FMTBCD
  // and var bytes convert without the buffer, and int32 and float need neither.
  const Row rows[] = {
      {dtWideString, true, true}, {dtInt32, false, false}, {dtString, false, true},
      {dtFMTBCD, false, true},    {dtBlob, true, true},    {dtExtString, true, true},
      {dtVarBytes, false, true},  {dtFloat, false, false},
  };
  TIBCFieldDesc field(&dataClass);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dataType);
    field.SetDataType(row.dataType);
    EXPECT_EQ(field.DataType(), row.dataType);
    EXPECT_EQ(field.UsesFetchBuffer, row.usesBuffer);
    EXPECT_EQ(field.NeedsFetchConversion, row.converts);
  }
}

// SetUpdatingTable with true and no table leaves a computed field writable but marks an ordinary
// field read-only. IsComputed is the only thing changed between the two calls.
TEST(IBCFieldDesc, ComputedColumnsKeepTheirAccess) {
  static const TDataClass dataClass;
  TIBCFieldDesc field(&dataClass);
  field.IsComputed = true;
  field.SetUpdatingTable(true, nullptr);
  EXPECT_FALSE(field.ReadOnly);
  field.IsComputed = false;
  field.SetUpdatingTable(true, nullptr);
  EXPECT_TRUE(field.ReadOnly);
}

// A data type code outside the time-zone types is refused with the prefixed message, and
// CheckCreated on nullptr throws. Without client utilities an object stays null whatever text it
// is given. Buffers take 8 bytes for dtTimeTZEx and 12 for dtTimeStampTZ, and Assign takes over
// the source's data type along with its null state.
TEST(IBCTimeStampTZ, DataTypesAndTheMissingUtilities) {
  EXPECT_EQ(MessageOf<Exception>([] { TSharedRef<TIBCTimeStampTZ> v(new TIBCTimeStampTZ(nullptr, 101)); }),
            std::string(STimeStampTZPrefix) + "Unknown data type");
  EXPECT_EQ(MessageOf<Exception>([] { TIBCTimeStampTZ::CheckCreated(nullptr); }),
            STimeStampTZNotCreated);
  TSharedRef<TIBCTimeStampTZ> time(new TIBCTimeStampTZ(nullptr, dtTimeTZEx));
  EXPECT_EQ(time->BufferSize(), 8u);
  EXPECT_TRUE(time->IsNull());
  EXPECT_EQ(time->GetAsLocalDateTime(), 0);
  time->SetAsString("12:00 +01:00");  // nothing to convert with
  EXPECT_TRUE(time->IsNull());
  EXPECT_EQ(time->GetAsString(), "");
  EXPECT_EQ(time->GetZoneId(), 0);
  TSharedRef<TIBCTimeStampTZ> stamp(new TIBCTimeStampTZ(nullptr, dtTimeStampTZ));
  EXPECT_EQ(stamp->BufferSize(), 12u);
  stamp->Assign(*time.get());
  EXPECT_EQ(stamp->DataType(), dtTimeTZEx);
  EXPECT_TRUE(stamp->IsNull());
}

// A parameter described from a hand-filled variable of a connection that is
// not attached (no Unicode, dialect 3).
TEST(DescribeParam, ParameterSide) {
  // Each row fills the variable as the client would describe one parameter and sets the
  // parameter's earlier data type and the connection's NumericAsBCD. It then lists the data type,
  // sub type, size, precision and scale that DescribeParam must produce.
  struct Row {
    const char* name;
    int16_t sqlType;
    int16_t subType;
    int16_t scale;
    uint16_t len;
    uint16_t before;  // the parameter's data type before
    bool enableBCD;
    uint16_t dataType;
    uint16_t subDataType;
    int32_t size;
    int32_t precision;
    int32_t scaleAfter;
  };
  // NUMERIC(9,2) arrives as SQL_LONG with sub type 1 and scale -2 and becomes dtFloat with
  // precision 10 and scale 2, or dtBCD once NumericAsBCD is on. CHAR(4) OCTETS turns a dtInt32
  // parameter into dtBytes and keeps dtInt32 as its sub type. VARCHAR(20) takes size 20 from the
  // length.
  const Row rows[] = {
      {"VARCHAR(20)", SQL_VARYING, 0, 0, 20, dtString, false, dtString, 0, 20, 0, 0},
      {"CHAR(4) OCTETS", SQL_TEXT, 1, 0, 4, dtInt32, false, dtBytes, dtInt32, 4, 0, 0},
      {"SMALLINT", SQL_SHORT, 0, 0, 2, dtUnknown, false, dtInt16, 0, 0, 5, 0},
      {"NUMERIC(9,2)", SQL_LONG, 1, -2, 4, dtUnknown, false, dtFloat, 0, 0, 10, 2},
      {"NUMERIC(9,2) BCD", SQL_LONG, 1, -2, 4, dtUnknown, true, dtBCD, 0, 0, 10, 2},
      {"BLOB TEXT", SQL_BLOB, 1, 0, 8, dtUnknown, false, dtBlob, 0, 0, 0, 0},
      {"BOOLEAN", SQL_BOOLEAN, 0, 0, 2, dtUnknown, false, dtBoolean, dtBoolean, 0, 0, 0},
  };
  auto connection = std::unique_ptr<TGDSConnection>(
      static_cast<TGDSConnection*>(TGDSConnection::Create()));
  std::unique_ptr<TGDSCommand> command(static_cast<TGDSCommand*>(TGDSCommand::Create()));
  command->SetConnection(connection.get());
  // One variable in the vtGDS7 layout is reused for every row; its alias supplies the name when
  // none is given.
  TSQLDA area(connection.get(), vtGDS7);
  area.AllocVars(1);
  TSQLVARAccessor& var = *area.GetVar(0);
  var.SetAliasName("ALIAS");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    connection->NumericAsBCD = row.enableBCD;
    // The low bit of an SQL type is the client's nullable flag. DBType is still expected from the
    // plain type, so DescribeParam must mask that bit off.
    var.SetSqlType(static_cast<int16_t>(row.sqlType | 1));
    var.SetSqlSubType(row.subType);
    var.SetSqlScale(row.scale);
    var.SetSqlLen(row.len);
    auto param = NewParam();
    param->SetDataType(row.before);
    // Each row starts from a fresh parameter holding the text "5", owned by the command.
    param->SetValue(Variant(std::string("5")));
    param->Owner = command.get();
    command->DescribeParam(std::string(), param.get(), var);
    EXPECT_EQ(param->GetName(), "ALIAS");
    EXPECT_EQ(param->DBType, GetDBType(row.sqlType, row.subType));
    EXPECT_EQ(param->GetDataType(), row.dataType);
    EXPECT_EQ(param->GetSubDataType(), row.subDataType);
    EXPECT_EQ(param->GetSize(), row.size);
    EXPECT_EQ(param->GetPrecision(), row.precision);
    EXPECT_EQ(param->GetScale(), row.scaleAfter);
    // Only for the types TextKeepsValue selects must describing leave the text value as it was.
    if (TextKeepsValue(row.sqlType)) {
      EXPECT_EQ(param->GetValue().AsString(), "5");
    }
  }
  // A non-empty name given to DescribeParam wins over the variable's alias.
  auto named = NewParam();
  command->DescribeParam("GIVEN", named.get(), var);
  EXPECT_EQ(named->GetName(), "GIVEN");
}

}  // namespace

// A parameter prepared again keeps its objects; one of another kind than
// its data type now takes (a wide blob under a memo, a narrow one under a
// wide memo) is replaced, so the value is written in the form bound.
TEST(IBCParamDesc, AllocBlobReplacesAnObjectOfAnotherKind) {
  // Covers every combination of one or two rows with a memo, wide memo or plain blob type.
  for (const bool rows : {false, true}) {
    for (const uint16_t type : {uint16_t(dtMemo), uint16_t(dtWideMemo), uint16_t(dtBlob)}) {
      SCOPED_TRACE(testing::Message() << "rows " << rows << " type " << type);
      auto param = NewParam();
      param->SetDataType(type);
      if (rows) param->SetArraySize(2);
      const bool wide = type == dtWideMemo;
      // other has the opposite width to what the type binds: wide under a memo or blob, narrow
      // under a wide memo. same has the matching width, as the IsUnicode check below confirms.
      TSharedRef<TBlob> other(new TBlob(!wide));
      TSharedRef<TBlob> same(new TBlob(wide));
      param->SetItemObject(0, other.get());
      if (rows) param->SetItemObject(1, same.get());
      // Row 0's mismatched blob is replaced by a new one of the bound width, and the parameter's
      // reference to the old one is released, leaving only the test's. Row 1's matching blob
      // stays.
      param->AllocBlob();
      auto* first = dynamic_cast<TBlob*>(param->GetItemObject(0));
      ASSERT_NE(first, nullptr);
      EXPECT_NE(first, other.get());
      EXPECT_EQ(first->IsUnicode, wide);
      EXPECT_EQ(other->RefCount(), 1);  // let go
      if (rows) {
        EXPECT_EQ(param->GetItemObject(1), same.get());  // kept
      }
    }
  }
}
