// The command's parameter binding: describing the parameter list from the
// statement, writing the values into the input area, sending blob values,
// and reading output values back into the parameters.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/DAConsts.h"
#include "foundation/MemUtils.h"
#include "interbase/IBCArray.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCEncodings.h"
#include "interbase/IBCError.h"
#include "interbase/IBCParamDesc.h"
#include "interbase/IBCTimeZoneValues.h"
#include "interbase/IBCValueText.h"
#include "recorddata/Blob.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/DateTime.h"
#include "runtime/Format.h"
#include "runtime/Numbers.h"
#include "runtime/Text.h"
#include "runtime/Unicode.h"
#include "typemap/CRDataTypeMapDateTime.h"
#include "typemap/CRDataTypeMapNumeric.h"

namespace {

// One parameter position a binding covers: the parameter, the value it
// takes (its index among the parameter's values) and its slot.
struct TBindPosition {
  TIBCParamDesc* Param;
  int32_t ValueIndex;
  int32_t SlotIndex;
};

bool IsInputDirection(TParamDirection Direction) {
  return Direction == pdUnknown || Direction == pdInput || Direction == pdInputOutput;
}

// The directions whose values are written.
bool WritesValue(TParamDirection Direction) {
  return Direction == pdUnknown || Direction == pdInput;
}

TIBCParamDesc* AsIBCParam(TParamDesc* Param) {
  // The command makes its own parameters, so the exact class is the rule;
  // anything else goes by the full cast.
  if (Param != nullptr && Param->ClassInfo() == TIBCParamDesc::StaticClassInfo())
    return static_cast<TIBCParamDesc*>(Param);
  auto* param = dynamic_cast<TIBCParamDesc*>(Param);
  IB_ASSERT(param != nullptr, "IBCClasses");
  return param;
}

// Visits each parameter position the command covers, in order, as a
// TBindPosition: a command's own parameters all take the batch offset's
// value and slot 0; a batch sub-command covers its parent's occurrences once
// per row. Nothing is collected, so a single execution allocates nothing here.
template <class TVisit>
void ForEachPosition(const TGDSCommand& Command, TVisit&& Visit) {
  if (const TCRCommand* parent = Command.GetParentCommand()) {
    const TDAParamsInfo& infos = *parent->GetParamsInfo();
    const int n = infos.Count();
    for (int32_t row = 0; n > 0 && row < Command.BatchIters(); ++row)
      for (int i = 0; i < n; ++i) {
        TParamDesc* param = infos.GetItem(i)->ParamRef;
        IB_ASSERT(param != nullptr, "IBCClasses");
        Visit(TBindPosition{AsIBCParam(param), row + Command.BatchOffset(), row});
      }
    return;
  }
  const TParamDescs& params = *Command.GetParams();
  for (int i = 0; i < params.Count(); ++i)
    Visit(TBindPosition{AsIBCParam(params.GetItem(i)), Command.BatchOffset(), 0});
}

// The database types whose parameters take an empty text as null: Boolean,
// numbers, dates and times, and the wide numerics.
bool EmptyTextIsNull(int32_t DBType) {
  return (DBType >= 401 && DBType <= 411) || (DBType >= 419 && DBType <= 421);
}

// The wide numerics go by their database type only for the kinds that can
// carry them; any other value is sent by its own data type for the server
// to convert.
bool IsWideNumeric(const TIBCParamDesc& Param) {
  return (Param.DBType >= 419 && Param.DBType <= 421) &&
         (Param.GetDataType() == dtFMTBCD || Param.GetDataType() == dtFloat);
}

// Bytes of a text or byte-array value (0 for other kinds), to size the slot
// of a text or byte parameter without a size.
int32_t ValueBytes(const Variant& Value) {
  size_t bytes = 0;
  if (const std::string* text = Value.StringRef()) bytes = text->size();
  else if (Value.IsStr()) bytes = Value.AsString().size();
  else if (const TVarArray* array = Value.Array(); array && array->ElementType() == varByte)
    bytes = array->ElementCount();
  // The client's lengths are 16-bit.
  return static_cast<int32_t>(std::min<size_t>(bytes, 0x7FFF));
}

template <typename T>
void Put(uint8_t* Slot, T Value) {
  std::memcpy(Slot, &Value, sizeof Value);
}

template <typename T>
T Get(const uint8_t* Slot) {
  T value;
  std::memcpy(&value, Slot, sizeof value);
  return value;
}

int HexDigit(char Ch) {
  if (Ch >= '0' && Ch <= '9') return Ch - '0';
  if (Ch >= 'A' && Ch <= 'F') return Ch - 'A' + 10;
  if (Ch >= 'a' && Ch <= 'f') return Ch - 'a' + 10;
  return -1;
}

// A GUID text, braced or not, with or without hyphens, as its 32 digits'
// 16 bytes in text order (the first two digits make byte 0).
void WriteGuidBytes(const std::string& Text, uint8_t* Slot) {
  std::string digits = Text;
  if (!digits.empty() && digits.front() == '{') digits = digits.substr(1, 36);
  digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
  if (digits.size() < 32) RaiseError(Format("'%s' is not a valid GUID value", {Text}));
  for (int i = 0; i < 16; ++i) {
    const int high = HexDigit(digits[2 * i]);
    const int low = HexDigit(digits[2 * i + 1]);
    if (high < 0 || low < 0) RaiseError(Format("'%s' is not a valid GUID value", {Text}));
    Slot[i] = static_cast<uint8_t>(high << 4 | low);
  }
}

// The text of 16 GUID bytes in the order they were written: bytes 0 to 3,
// 4 and 5, 6 and 7, 8 and 9, 10 to 15, as upper-case digits in braces.
std::string GuidBytesText(const uint8_t* Bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[Bytes[i] >> 4];
    text += digits[Bytes[i] & 15];
  }
  return text + "}";
}

// The 64-bit integer of a BCD's digits without its decimal point.
int64_t BcdDigits(const TBcd& Value) {
  std::string text = BcdToStr(Value, '.');
  text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
  int64_t result = 0;
  const char* first = text.data();
  const auto [end, error] = std::from_chars(first, first + text.size(), result);
  if (error != std::errc() || end != first + text.size())
    throw EBcdOverflowException("BCD overflow");
  return result;
}

int32_t BcdScale(const TBcd& Value) { return Value.SignSpecialPlaces & 0x3F; }

// The bytes of a value of Length bytes that its parameter takes, within
// Slot, the room its slot holds: the value whole where its room holds it;
// where its bytes beyond a room the server described are all the pad of the
// set (the space, or the zero byte in OCTETS), the value up to that room,
// for the server drops such pad itself (its rule for a text longer than its
// type) and stores the same. Anything else is refused before anything is
// sent, naming the true room. Nothing is ever cut.
size_t CheckRoom(const TIBCParamDesc& Param, const char* Bytes, size_t Length, size_t Slot) {
  const TTextRoom room = Param.InputTextRoom(static_cast<int32_t>(std::min(Slot, MaxClientLength)));
  const size_t bytes = std::min(static_cast<size_t>(room.Bytes), Slot);
  if (Length <= bytes) return Length;
  const char pad = static_cast<char>(room.Pad);
  if (room.Described &&
      std::all_of(Bytes + bytes, Bytes + Length, [pad](char Byte) { return Byte == pad; }))
    return bytes;
  RefuseTextLength(Param, Length, Slot);
}

// The text of an exact number of Digits with Scale digits after the point,
// as the server writes one ("-0.5000").
std::string ScaledText(int64_t Digits, int32_t Scale) {
  const bool negative = Digits < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(Digits) : static_cast<uint64_t>(Digits);
  std::string digits = std::to_string(magnitude);
  if (Scale > 0) {
    if (digits.size() <= static_cast<size_t>(Scale))
      digits.insert(0, static_cast<size_t>(Scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<size_t>(Scale), 1, '.');
  }
  return negative ? "-" + digits : digits;
}

// The text of a floating number as the server writes one into a text it
// fits: the significant digits of the type (16 for a double, 8 for a
// single) in the shorter of the fixed and exponent forms, trailing zeros
// kept; a zero and a NaN without their sign (the server and Python write a
// NaN whose sign bit is set as "nan" too). The point is a point under every
// process locale.
std::string FloatText(double Value, int Precision) {
  const double shown = Value == 0 || std::isnan(Value) ? std::fabs(Value) : Value;
  return PrintfFloat(shown, 'g', Precision, true);
}

// A date, a time of day (ten-thousandths of a second) or both as the
// fields DateTimeText writes.
TSQLTimeStamp StampOf(ISC_DATE Date, ISC_TIME Time) {
  TSQLTimeStamp stamp{};
  uint16_t year = 0, month = 0, day = 0;
  DecodeDate(DecodeISCDate(Date), year, month, day);
  stamp.Year = year;
  stamp.Month = month;
  stamp.Day = day;
  stamp.Hour = static_cast<uint16_t>(Time / 36000000);
  stamp.Minute = static_cast<uint16_t>(Time / 600000 % 60);
  stamp.Second = static_cast<uint16_t>(Time / 10000 % 60);
  stamp.Fractions = Time % 10000 * 100;
  return stamp;
}

}  // namespace

std::string ServerValueText(uint16_t DataType, const Variant& Value, int32_t Dialect) {
  switch (DataType) {
    case dtBoolean: return Value.AsBoolean() ? "TRUE" : "FALSE";
    case dtUInt64: return std::to_string(Value.AsUInt64());
    case dtSingle: return FloatText(static_cast<float>(Value.AsDouble()), 8);
    case dtFloat:
    case dtExtended: return FloatText(Value.AsDouble(), 16);
    case dtCurrency:
    case dtBCD: return ScaledText(Value.AsCurrency().Scaled, 4);
    case dtFMTBCD: {
      const TBcd bcd = Value.AsBcd();
      return bcd.Precision > 18 ? BcdToStr(bcd, '.') : ScaledText(BcdDigits(bcd), BcdScale(bcd));
    }
    case dtDate:
      if (Dialect == 3)
        return DateTimeText(dtDate, StampOf(EncodeISCDate(Value.AsDateTime()), 0),
                            TDateTextForm::Server(Dialect));
      [[fallthrough]];
    case dtDateTime:
    case dtSQLTimeStamp: {
      const ISC_TIMESTAMP stamp = EncodeISCTimeStamp(Value.AsDateTime());
      return DateTimeText(DataType, StampOf(stamp.timestamp_date, stamp.timestamp_time),
                          TDateTextForm::Server(Dialect));
    }
    case dtTime:
      return DateTimeText(dtTime, StampOf(0, EncodeISCTime(Value.AsDateTime())),
                          TDateTextForm::Server(Dialect));
    default:
      if (Value.VarType() == varBoolean) return Value.AsBoolean() ? "TRUE" : "FALSE";
      return std::to_string(Value.AsInt64());
  }
}

void RefuseTextLength(const TIBCParamDesc& Param, size_t Length, size_t Slot) {
  const TTextRoom room = Param.InputTextRoom(static_cast<int32_t>(std::min(Slot, MaxClientLength)));
  RaiseError(Format(SParamStringTruncated,
                    {Param.GetName(), static_cast<int64_t>(Length),
                     static_cast<int64_t>(std::min(static_cast<size_t>(room.Bytes), Slot))}));
}

size_t TextLengthInRoom(const TIBCParamDesc& Param, std::string_view Text, size_t Slot) {
  return CheckRoom(Param, Text.data(), Text.size(), Slot);
}

namespace {

// The server's text of a value of the parameter's data type.
std::string ServerText(const TIBCParamDesc& Param, const Variant& Value, int32_t Dialect) {
  return ServerValueText(Param.GetDataType(), Value, Dialect);
}

// The bits of the integer a variable described as an exact number holds
// (0 for any other variable).
int32_t ExactVariableBits(int16_t SQLType) {
  switch (SQLType) {
    case SQL_SHORT: return 16;
    case SQL_LONG: return 32;
    case SQL_INT64: return 64;
    case SQL_INT128: return 128;
    default: return 0;
  }
}

}  // namespace

TOOApiErrorPath TGDSCommand::OOApiErrorPath() {
  return [this](const ISC_STATUS* Errors) { FGDSConnection->ProcessError(Errors, true, Component); };
}

// ---- describe ----

int TGDSCommand::DescribeParams(bool Input, int InputCount) {
  int answer = 0;
  Describe(Input);
  TParamDescs& params = *Params;
  if (Input) {
    InputCount = FInParams->SqlD();
    for (int i = 0; i < InputCount; ++i) {
      TParamDesc* param = i < params.Count() ? params.GetItem(i) : nullptr;
      if (param == nullptr) {
        param = AddParam();
        param->SetParamType(pdInput);
      }
      DescribeParam(param->GetName(), param, *FInParams->GetVar(i));
    }
  }
  if (HeldKind().OpensCursor) {
    // A select's values come as rows: it has no output parameters.
    while (params.Count() > InputCount) {
      params.Delete(params.Count() - 1);
      ParamsChangeState = 1;
      ++answer;
    }
    return answer;
  }
  const int outputs = FOutParams->SqlD();
  for (int j = 0; j < outputs; ++j) {
    TParamDesc* param;
    bool prefix = false;
    if (params.Count() > InputCount + j) {
      param = params.GetItem(InputCount + j);
    } else {
      param = AddParam();
      param->SetParamType(pdOutput);
      --answer;
      if (HeldKind().Returning) {
        ParamsChangeState = 1;
        prefix = true;
      }
    }
    if (Input || param->GetDataType() == dtUnknown)
      DescribeParam(param->GetName(), param, *FOutParams->GetVar(j));
    if (prefix) param->SetName("RET_" + param->GetName());
  }
  if (Input)
    while (params.Count() > InputCount + outputs) params.Delete(params.Count() - 1);
  return answer;
}

// ---- binding ----

namespace {

// Writes one value into its slot for one variable (see TGDSCommand::BindParams).
class TParamWriter {
public:
  explicit TParamWriter(TGDSCommand& Command)
      : FCommand(Command), FConnection(*Command.GDSConnection()) {}

  // Writes Value into Slot for Var and answers the address the variable
  // takes; nil for an input that sends nothing.
  // AsText: the parameter's SendsValueAsText, asked once per value.
  void* Write(TIBCParamDesc& Param, const Variant& Value, int32_t SlotIndex,
              TSQLVARAccessor& Var, bool AsText);
  // The variable's SQL type and, where the type fixes it, length and scale.
  void SetSQLType(TIBCParamDesc& Param, const Variant& Value, bool NullInput,
                  TSQLVARAccessor& Var, bool AsText);

private:
  bool Firebird4() { return FConnection.IsFirebirdVersion(4); }
  int32_t CharLength() const { return FConnection.CharLength > 0 ? FConnection.CharLength : 1; }
  void WriteText(TIBCParamDesc& Param, const Variant& Value, uint8_t* Slot, TSQLVARAccessor& Var);
  // Text's bytes within the parameter's room (CheckRoom).
  void WriteTextBytes(TIBCParamDesc& Param, std::string_view Text, uint8_t* Slot,
                      TSQLVARAccessor& Var);
  void WriteBytes(TIBCParamDesc& Param, const Variant& Value, uint8_t* Slot, TSQLVARAccessor& Var);
  void* WriteFMTBcd(TIBCParamDesc& Param, const Variant& Value, uint8_t* Slot,
                    TSQLVARAccessor& Var);
  bool WriteWideNumeric(TIBCParamDesc& Param, const Variant& Value, uint8_t* Slot);
  // A floating value for an exact number that the server would store as
  // another number is refused with the error of a number out of range.
  void CheckExactRange(const TIBCParamDesc& Param, long double Value);

  TGDSCommand& FCommand;
  TGDSConnection& FConnection;
};

void TParamWriter::WriteText(TIBCParamDesc& Param, const Variant& Value, uint8_t* Slot,
                             TSQLVARAccessor& Var) {
  if (Param.IsOutput()) {
    // The room the client may fill: no value is longer than a field holds.
    const size_t room = static_cast<size_t>(Param.GetSize()) *
                        static_cast<size_t>(FConnection.ConvertsUnicode() ? CharLength() : 1);
    if (Param.GetSize() > 0)
      Var.SetSqlLen(ClientLength(std::min(room, MaxClientLength), Param.GetName()));
    return;
  }
  // Texts hold UTF-8; for a Unicode connection malformed bytes are repaired.
  // A varString is read in place.
  std::string owned;
  const std::string* text = Value.StringRef();
  if (text == nullptr) {
    owned = Value.AsString();
    text = &owned;
  }
  if (FConnection.ConvertsUnicode()) {
    owned = Utf16ToUtf8(Utf8ToUtf16(*text));
    text = &owned;
  }
  WriteTextBytes(Param, *text, Slot, Var);
}

void TParamWriter::WriteTextBytes(TIBCParamDesc& Param, std::string_view Text, uint8_t* Slot,
                                  TSQLVARAccessor& Var) {
  // The slot holds the parameter's room, within what the client's length
  // takes.
  const size_t length =
      CheckRoom(Param, Text.data(), Text.size(),
                std::min(static_cast<size_t>(std::max(Param.ItemSize, 0)), MaxClientLength));
  Var.SetSqlLen(ClientLength(length, Param.GetName()));
  std::memcpy(Slot, Text.data(), length);
}

void TParamWriter::WriteBytes(TIBCParamDesc& Param, const Variant& Value, uint8_t* Slot,
                              TSQLVARAccessor& Var) {
  // The room of the parameter's size, or its value's, within what the
  // client's length takes.
  const int32_t size = std::min(Param.ItemSize - 2, static_cast<int32_t>(MaxClientLength));
  if (Param.IsOutput()) {
    if (Param.GetSize() > 0)
      Var.SetSqlLen(ClientLength(std::min(static_cast<size_t>(Param.GetSize()), MaxClientLength),
                                 Param.GetName()));
    return;
  }
  const uint8_t* bytes = TIBCParamDesc::GetValueBytes(Value);
  const size_t count = bytes ? Value.Array()->ElementCount() : 0;
  // Bytes meet the room a text does.
  const auto length = static_cast<int32_t>(CheckRoom(
      Param, reinterpret_cast<const char*>(bytes), count, static_cast<size_t>(std::max(size, 0))));
  const uint16_t clientLength =
      ClientLength(static_cast<size_t>(std::max(length, 0)), Param.GetName());
  Var.SetSqlLen(clientLength);
  if (length <= 0) {
    if (Param.GetDataType() == dtVarBytes) Put<int16_t>(Slot, 0);
    return;
  }
  if (Param.GetDataType() == dtVarBytes) {
    Put<uint16_t>(Slot, clientLength);
    std::memcpy(Slot + 2, bytes, static_cast<size_t>(length));
  } else {
    std::memcpy(Slot, bytes, static_cast<size_t>(length));
  }
}

void TParamWriter::CheckExactRange(const TIBCParamDesc& Param, long double Value) {
  const int32_t bits = ExactVariableBits(Param.DBSqlType);
  if (bits == 0 || ScaledFloatFitsInteger(Value, -Param.DBSqlScale, bits)) return;
  // The status the server gives a value its variable cannot hold (dsql_error,
  // sqlerr -303, arith_except, numeric_out_of_range), so that the caller
  // meets one error for a number out of range, whichever side finds it.
  const ISC_STATUS status[ISC_STATUS_LENGTH] = {1, 335544569, 1, 335544436, 4, -303,
                                                1, 335544321, 1, 335544916};
  FConnection.ProcessError(status, false, nullptr);
}

bool TParamWriter::WriteWideNumeric(TIBCParamDesc& Param, const Variant& Value, uint8_t* Slot) {
  if (Param.DBType < 419 || Param.DBType > 421) return false;
  std::string text;
  if (Param.GetDataType() == dtFloat) text = FloatToStr(Value.AsDouble(), '.');
  else if (Param.GetDataType() == dtFMTBCD) text = BcdToStr(Value.AsBcd(), '.');
  else RaiseError(SUnknownDataType);
  TOOApi* api = FConnection.GDS()->OOApi();
  if (api == nullptr) RaiseError(SGDSNotLinked);
  if (Param.DBType == 419)
    api->Int128FromString(Param.GetScale(), text, Slot, FCommand.OOApiErrorPath());
  else
    api->DecFloatFromString(Param.DBType == 420 ? SQL_DEC16 : SQL_DEC34, text, Slot,
                            FCommand.OOApiErrorPath());
  return true;
}

void* TParamWriter::WriteFMTBcd(TIBCParamDesc& Param, const Variant& Value, uint8_t* Slot,
                                TSQLVARAccessor& Var) {
  if (Param.IsOutput()) {
    if (Firebird4() && (Param.DBType < 419 || Param.DBType > 421)) {
      Var.SetSqlLen(1024);
    } else if (Param.GetScale() == 0) {
      Param.SetScale(-Var.SqlScale());
      Param.SetPrecision(Var.SqlPrecision());
    } else {
      Var.SetSqlScale(static_cast<int16_t>(-Param.GetScale()));
      Var.SetSqlPrecision(static_cast<int16_t>(Param.GetPrecision()));
    }
    return Slot;
  }
  if (WriteWideNumeric(Param, Value, Slot)) return Slot;
  const TBcd bcd = Value.AsBcd();
  if (Firebird4() && bcd.Precision > 18) {
    const std::string text = BcdToStr(bcd, '.');
    if (text.size() > static_cast<size_t>(Param.ItemSize))
      RaiseError(Format(SParamStringTruncated,
                        {Param.GetName(), static_cast<int64_t>(text.size()), Param.ItemSize}));
    Var.SetSqlLen(ClientLength(text.size(), Param.GetName()));
    std::memcpy(Slot, text.data(), text.size());
    return Slot;
  }
  Var.SetSqlScale(static_cast<int16_t>(-BcdScale(bcd)));
  Put<int64_t>(Slot, BcdDigits(bcd));
  return Slot;
}

void* TParamWriter::Write(TIBCParamDesc& Param, const Variant& Value, int32_t SlotIndex,
                          TSQLVARAccessor& Var, bool AsText) {
  uint8_t* slot = Param.Slot(SlotIndex);
  const bool input = WritesValue(Param.GetParamType());
  const uint16_t dataType = Param.GetDataType();

  if (Param.IsTimeZoneParam()) return WriteTimeZoneParam(Param, Value, slot, input, FConnection);
  if (input && AsText) {
    WriteTextBytes(Param, ServerText(Param, Value, FConnection.SQLDialect), slot, Var);
    return slot;
  }
  if ((dataType == dtGuid || Param.GetSubDataType() == dtGuid) && input) {
    if (Param.ItemSize < 16) RaiseError(Format(SParamStringTruncated,
                                               {Param.GetName(), int64_t(16), Param.ItemSize}));
    WriteGuidBytes(Value.AsString(), slot);
    Var.SetSqlLen(16);
    return slot;
  }

  switch (dataType) {
    case dtBoolean:
    case dtInt8:
    case dtInt16:
    case dtUInt8:
      if (!input) break;
      if (dataType == dtBoolean || Value.VarType() == varBoolean) {
        slot[0] = Value.AsBoolean() ? 1 : 0;
        slot[1] = 0;
      } else {
        Put<int16_t>(slot, static_cast<int16_t>(Value.AsInteger()));
      }
      break;
    case dtInt32:
    case dtUInt16:
      if (input) Put<int32_t>(slot, Value.AsInteger());
      break;
    case dtInt64:
    case dtUInt32:
      if (input) Put<int64_t>(slot, Value.AsInt64());
      break;
    case dtUInt64:
      if (input) Put<uint64_t>(slot, Value.AsUInt64());
      break;
    case dtSingle:
      if (!input) break;
      CheckExactRange(Param, Value.AsDouble());
      Put<float>(slot, static_cast<float>(Value.AsDouble()));
      break;
    case dtFloat:
    case dtExtended:
      if (!input) break;
      CheckExactRange(Param, Value.AsDouble());
      if (!WriteWideNumeric(Param, Value, slot)) Put<double>(slot, Value.AsDouble());
      break;
    case dtCurrency:
    case dtBCD:
      if (input) Put<int64_t>(slot, Value.AsCurrency().Scaled);
      break;
    case dtDate:
      if (!input) break;
      if (FConnection.SQLDialect == 3) {
        Put<ISC_DATE>(slot, EncodeISCDate(Value.AsDateTime()));
      } else {
        const ISC_TIMESTAMP stamp = EncodeISCTimeStamp(Value.AsDateTime());
        Put<ISC_DATE>(slot, stamp.timestamp_date);
        Put<ISC_TIME>(slot + 4, stamp.timestamp_time);
      }
      break;
    case dtTime:
      if (input) Put<ISC_TIME>(slot, EncodeISCTime(Value.AsDateTime()));
      break;
    case dtDateTime:
    case dtSQLTimeStamp:
      if (input) {
        const ISC_TIMESTAMP stamp = EncodeISCTimeStamp(Value.AsDateTime());
        Put<ISC_DATE>(slot, stamp.timestamp_date);
        Put<ISC_TIME>(slot + 4, stamp.timestamp_time);
      }
      break;
    case dtString:
    case dtFixedChar:
    case dtWideString:
    case dtFixedWideChar:
    case dtGuid: WriteText(Param, Value, slot, Var); break;
    case dtFMTBCD: return WriteFMTBcd(Param, Value, slot, Var);
    case dtBytes:
    case dtVarBytes: WriteBytes(Param, Value, slot, Var); break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      auto* blob = dynamic_cast<TBlob*>(TSharedObject::FromVariant(Value));
      if (blob == nullptr) return input ? nullptr : slot;
      return FCommand.BindBlobParam(Param, *blob, input, Var);
    }
    case dtArray: {
      auto* array = dynamic_cast<TCustomIBCArray*>(TSharedObject::FromVariant(Value));
      if (array == nullptr) return input ? nullptr : slot;
      return FCommand.BindArrayParam(*array, input, Var);
    }
    default: break;
  }
  return slot;
}

void TParamWriter::SetSQLType(TIBCParamDesc& Param, const Variant& Value, bool NullInput,
                              TSQLVARAccessor& Var, bool AsText) {
  auto set = [&Var](int16_t Type, int Length = -1, int Scale = -1000) {
    Var.SetSqlType(Type);
    if (Length >= 0) Var.SetSqlLen(static_cast<uint16_t>(Length));
    if (Scale > -1000) Var.SetSqlScale(static_cast<int16_t>(Scale));
  };
  if (Param.IsTimeZoneParam()) {
    switch (Param.TimeZoneCode()) {
      case dtTimeTZ: set(32757, 8); break;
      case dtTimeStampTZ: set(32755, 12); break;
      case dtTimeTZEx: set(32751, 8); break;
      default: set(32749, 12); break;
    }
    return;
  }
  if (IsWideNumeric(Param)) {
    switch (Param.DBType) {
      case 419: set(SQL_INT128 + 1, 16); break;
      case 420: set(SQL_DEC16 + 1, 8); break;
      default: set(SQL_DEC34 + 1, 16); break;
    }
    return;
  }
  const TParamDirection direction = Param.GetParamType();
  switch (AsText ? uint16_t(dtString) : Param.GetDataType()) {
    case dtUnknown:
      if (!NullInput) RaiseError(Format(SUnknownParamDataType, {Param.GetName()}));
      set(SQL_TEXT + 1);
      break;
    case dtString: set(Param.IsOutput() ? SQL_VARYING + 1 : SQL_TEXT + 1); break;
    case dtWideString: set(direction == pdOutput ? SQL_VARYING + 1 : SQL_TEXT + 1); break;
    case dtFixedChar:
    case dtFixedWideChar:
    case dtGuid:
    case dtBytes: set(SQL_TEXT + 1); break;
    case dtVarBytes: set(SQL_VARYING + 1); break;
    case dtInt8:
    case dtInt16:
    case dtUInt8: set(SQL_SHORT + 1, 2, 0); break;
    case dtInt32:
    case dtUInt16: set(SQL_LONG + 1, 4, 0); break;
    case dtInt64:
    case dtUInt32: set(SQL_INT64 + 1, 8, 0); break;
    case dtCurrency:
    case dtBCD: set(SQL_INT64 + 1, 8, -4); break;
    case dtSingle: set(SQL_FLOAT + 1, 4, 0); break;
    case dtFloat: set(SQL_DOUBLE + 1, 8, 0); break;
    case dtFMTBCD:
      if (Firebird4() && Param.IsOutput() && direction == pdOutput)
        set(SQL_VARYING + 1);
      else if (Firebird4() && !Param.IsOutput() && !NullInput && Value.AsBcd().Precision > 18)
        set(SQL_TEXT + 1);  // the text of a value beyond 18 digits
      else
        set(SQL_INT64 + 1, 8);
      break;
    case dtDate: set(SQL_TYPE_DATE + 1, 4); break;
    case dtTime: set(SQL_TYPE_TIME + 1, 4); break;
    case dtDateTime:
    case dtSQLTimeStamp: set(SQL_TIMESTAMP + 1, 8); break;
    case dtBoolean: {
      const int64_t client = FConnection.GDS()->ClientVersion.Version.Scaled;
      const uint16_t sub = Param.GetSubDataType();
      if (client >= 70000)
        set(SQL_BOOLEAN + 1, 2, 0);
      else if (FConnection.IsFirebird() && client >= 30000 && (sub == dtBoolean || sub == 0))
        set(SQL_FB_BOOLEAN + 1, 1, 0);
      else
        set(SQL_SHORT + 1, 2, 0);
      break;
    }
    // A text BLOB names its set in the scale: the one its bytes were written
    // in for the parameter (the column's, or the connection's, as described),
    // so that the server stores them without converting them again. Bytes
    // name no set; the server reads them for a marker described as a text
    // BLOB in the described set all the same (WriteBlobParam).
    case dtBlob: set(SQL_BLOB + 1, 8, 0); break;
    case dtMemo:
    case dtWideMemo: set(SQL_BLOB + 1, 8, Param.CharsetID); break;
    case dtArray: set(SQL_ARRAY + 1, 8); break;
    default: break;
  }
  // A marker described as text holds its character set in the sub type. A
  // value sent for it as a BLOB (a text too long for a text variable) is a
  // text BLOB, sub type 1, in that set (a text BLOB names its set in the
  // scale), or bytes as a binary BLOB: never a BLOB of the set's number,
  // which the server would read through that sub type's filter. The server
  // then converts it into the column as it converts text, or refuses it. A
  // value sent as text or bytes again finds the variable's set as described
  // (the other types set their own scale, or have none).
  if (Param.DBSqlType != SQL_TEXT && Param.DBSqlType != SQL_VARYING) return;
  const uint16_t dataType = Param.GetDataType();
  if (IsBlobKind(dataType)) {
    const bool text = dataType != dtBlob;
    Var.SetSqlSubType(text ? 1 : 0);
    Var.SetSqlScale(text ? int16_t(Param.CharsetID) : 0);
  } else if (IsTextOrBytesKind(dataType) || dataType == dtGuid || dataType == dtUnknown ||
             AsText) {
    Var.SetSqlSubType(Param.DBSqlSubType);
    Var.SetSqlScale(Param.DBSqlScale);
  }
}

}  // namespace

void TGDSCommand::BindParams() {
  int total = 0;
  int inputs = 0;
  int unboundInputs = 0;
  bool describe = HeldKind().Returning;
  int32_t maxString = -1;
  ForEachPosition(*this, [&](const TBindPosition& at) {
    ++total;
    TIBCParamDesc& param = *at.Param;
    if (IsInputDirection(param.GetParamType())) {
      ++inputs;
      if (!param.GetBound()) ++unboundInputs;
      return;
    }
    const uint16_t dataType = param.GetDataType();
    if (dataType == dtUnknown) {
      describe = true;
    } else if (IsTextOrBytesKind(dataType)) {
      // An output of text or bytes not yet sized is sized by the server.
      if (maxString < 0) maxString = param.GetMaxStringSize(FGDSConnection);
      if (param.GetSize() == 0 || param.GetSize() == maxString) describe = true;
    } else if (dataType == dtFMTBCD && param.GetScale() == 0) {
      describe = true;
    }
  });
  // A select's output area is the record set's: its rows are fetched into it.
  const bool rows = HeldKind().OpensCursor;
  AllocSQLDA(inputs - unboundInputs, rows ? -1 : total - inputs);
  // The description may add or remove output parameters: the positions
  // below are visited afresh.
  if (describe) DescribeParams(false, inputs);

  // A slot of an unsized text holds the longest value it is given. A batch
  // measures its rows first; a single row's value is its own longest, read
  // where it is written. Every value is reached here first all the same, so
  // that a value out of range fails before any slot is touched.
  const bool batch = GetParentCommand() != nullptr;
  std::unordered_map<TIBCParamDesc*, int32_t> batchBytes;
  ForEachPosition(*this, [&](const TBindPosition& at) {
    const int32_t bytes = ValueBytes(at.Param->ItemValueRef(at.ValueIndex));
    if (!batch) return;
    int32_t& longest = batchBytes[at.Param];
    longest = std::max(longest, bytes);
  });

  TParamWriter writer(*this);
  int inVar = 0;
  int outVar = 0;
  ForEachPosition(*this, [&](const TBindPosition& at) {
    TIBCParamDesc& param = *at.Param;
    if (!param.GetBound()) return;
    const bool isInput = IsInputDirection(param.GetParamType());
    TSQLDA& area = isInput ? *FInParams : *FOutParams;
    int& index = isInput ? inVar : outVar;
    // Parameters beyond the statement's values take no variable.
    if (index >= area.VarCount()) return;
    TSQLVARAccessor& var = *area.GetVar(index++);

    const int32_t longest =
        batch ? batchBytes[&param] : ValueBytes(param.ItemValueRef(at.ValueIndex));
    const bool asText = param.SendsValueAsText();
    param.AllocBuffer(FBatchIters, var, longest, asText);
    // A plain value is read in place; an object or a zone value, whose
    // writing can reach back into the parameter, is held for the writing.
    Variant held;
    const Variant& current = param.ItemValueRef(at.ValueIndex);
    const bool hold = current.VarType() == varObjectRef || param.IsTimeZoneParam();
    if (hold) held = current;
    const Variant& value = hold ? held : current;
    bool null = param.GetItemNull(at.ValueIndex);
    if (!null && value.IsStr() && EmptyTextIsNull(param.DBType)) {
      const std::string* text = value.StringRef();
      if (text != nullptr ? text->empty() : value.AsString().empty()) null = true;
    }
    *param.Indicator(at.SlotIndex) = null ? -1 : 0;
    const bool nullInput = null && WritesValue(param.GetParamType());
    void* data = nullInput ? nullptr : writer.Write(param, value, at.SlotIndex, var, asText);
    var.SetSqlInd(param.Indicator(at.SlotIndex));
    var.SetSqlPrecision(0);
    writer.SetSQLType(param, value, nullInput, var, asText);
    var.SetSqlData(data);
  });
}

void TGDSCommand::WriteParamObjects() {
  ForEachPosition(*this, [this](const TBindPosition& at) {
    TIBCParamDesc& param = *at.Param;
    if (!param.GetBound()) return;
    const uint16_t dataType = param.GetDataType();
    if (dataType == dtArray)
      WriteArrayParam(param.GetItemObject(at.ValueIndex),
                      WritesValue(param.GetParamType()) && !param.GetItemNull(at.ValueIndex));
    if (dataType != dtBlob && dataType != dtMemo && dataType != dtWideMemo) return;
    auto* blob = dynamic_cast<TBlob*>(param.GetItemObject(at.ValueIndex));
    if (blob == nullptr) return;
    const bool store = WritesValue(param.GetParamType()) && !param.GetItemNull(at.ValueIndex);
    WriteBlobParam(param, *blob, store);
  });
}

// ---- output values ----

namespace {

// What a text output becomes in a parameter of DataType.
Variant TextValue(const TIBCParamDesc& Param, const uint8_t* Bytes, size_t Length, bool Unicode,
                  bool Octets) {
  const uint16_t dataType = Param.GetDataType();
  const char* chars = reinterpret_cast<const char*>(Bytes);
  if (Unicode && !Octets) {
    if (dataType == dtString || dataType == dtFixedChar)
      return Variant(ClientBytesToString(chars, Length, true));
    // As a fetch reads the same bytes.
    return Variant(ClientBytesToWide(chars, Length));
  }
  if (dataType == dtGuid || Param.GetSubDataType() == dtGuid) {
    if (Length < 16) RaiseError(Format("'%s' is not a valid GUID value", {std::string(chars, Length)}));
    return Variant(GuidBytesText(Bytes));
  }
  if (dataType == dtBytes || dataType == dtVarBytes || dataType == dtExtVarBytes)
    return VarArrayOfBytes(Bytes, Length);
  return Variant(std::string(chars, Length));
}

}  // namespace

void TGDSCommand::ReadOutParams() {
  if (!FOutParams || FOutParams->Area() == nullptr || FOutParams->VarCount() == 0) return;
  std::vector<TBindPosition> positions;
  ForEachPosition(*this, [&positions](const TBindPosition& at) { positions.push_back(at); });
  int outVar = 0;
  for (const TBindPosition& at : positions) {
    TIBCParamDesc& param = *at.Param;
    // An input/output parameter took an input variable: it has no output one.
    if (param.GetParamType() != pdOutput && param.GetParamType() != pdResult) continue;
    if (outVar >= FOutParams->VarCount()) break;
    TSQLVARAccessor& var = *FOutParams->GetVar(outVar++);
    const auto* data = static_cast<const uint8_t*>(var.SqlData());
    const int16_t* indicator = var.SqlInd();
    if (data == nullptr || indicator == nullptr) continue;
    const bool several = param.GetArraySize() > 1;
    if (*indicator == -1) {
      // A zone object left from an earlier execution goes null too.
      if (param.IsTimeZoneParam()) param.SetItemNull(at.ValueIndex, true);
      if (several) param.SetItemNull(at.ValueIndex, true);
      else param.SetNull(true);
      continue;
    }

    const uint16_t dataType = param.GetDataType();
    Variant value;
    bool haveValue = true;
    bool wide = false;
    switch (var.SqlType()) {
      case SQL_TEXT:
      case SQL_VARYING: {
        size_t length = var.SqlLen();
        const uint8_t* bytes = data;
        if (var.SqlType() == SQL_VARYING) {
          length = static_cast<size_t>(std::max<int16_t>(Get<int16_t>(data), 0));
          bytes = data + 2;
        }
        // Never beyond the slot the client wrote into.
        if (data == param.Slot(at.SlotIndex))
          length = std::min<size_t>(length, std::max<int32_t>(param.ItemSize - int32_t(bytes - data), 0));
        // The pad only (the space, in every set), by the rule a fetch trims
        // the same value with: a byte below 0x20 is text.
        if (TrimTrailingBlanks && (dataType == dtFixedChar || dataType == dtFixedWideChar))
          length = static_cast<size_t>(LengthWithoutTrailingBlanks(
              reinterpret_cast<const char*>(bytes), static_cast<int32_t>(length)));
        value = TextValue(param, bytes, length, FGDSConnection->ConvertsUnicode(),
                          (var.SqlSubType() & 0xFF) == 1);
        break;
      }
      case SQL_DOUBLE: value = Get<double>(data); break;
      case SQL_FLOAT: value = Get<float>(data); break;
      case SQL_LONG:
        if (dataType == dtInt32) value = Get<int32_t>(data);
        else if (dataType == dtUInt16) value = Get<uint16_t>(data);
        else haveValue = false;
        break;
      case SQL_SHORT:
        if (dataType == dtInt8) value = static_cast<int8_t>(data[0]);
        else if (dataType == dtInt16) value = Get<int16_t>(data);
        else if (dataType == dtUInt8) value = data[0];
        else if (dataType == dtBoolean) value = data[0] != 0;
        else haveValue = false;
        break;
      case SQL_INT64:
        if (dataType == dtInt64) value = Get<int64_t>(data);
        else if (dataType == dtUInt32) value = static_cast<uint32_t>(Get<uint64_t>(data));
        else if (dataType == dtUInt64) value = Get<uint64_t>(data);
        else if (dataType == dtCurrency || dataType == dtBCD) value = Currency{Get<int64_t>(data)};
        else if (dataType == dtFMTBCD) value = ScaledIntToBcd(Get<int64_t>(data), -var.SqlScale());
        else haveValue = false;
        break;
      case SQL_TYPE_DATE: value = Variant::FromDateTime(DecodeISCDate(Get<ISC_DATE>(data))); break;
      case SQL_TYPE_TIME: value = Variant::FromDateTime(DecodeISCTime(Get<ISC_TIME>(data))); break;
      case SQL_TIMESTAMP:
        value = Variant::FromDateTime(DecodeISCTimeStamp(
            ISC_TIMESTAMP{Get<ISC_DATE>(data), Get<ISC_TIME>(data + 4)}));
        break;
      case SQL_BOOLEAN:
      case SQL_FB_BOOLEAN: value = data[0] != 0; break;
      case SQL_TIMESTAMP_TZ_EX:
      case SQL_TIME_TZ_EX:
      case SQL_TIMESTAMP_TZ:
      case SQL_TIME_TZ:
        haveValue = false;
        ReadTimeZoneOutParam(param, at.ValueIndex, data);
        break;
      case SQL_INT128:
      case SQL_DEC16:
      case SQL_DEC34: haveValue = false; wide = true; break;
      default: haveValue = false; break;
    }
    if (haveValue) param.SetItemValue(at.ValueIndex, value);
    if (wide) {
      // The wide numerics arrive as their text, through the object interface.
      TOOApi* api = FGDSConnection->GDS()->OOApi();
      if (api == nullptr) ::RaiseError(SGDSNotLinked);
      const std::string number =
          param.DBType == 419
              ? api->Int128ToString(data, var.SqlScale(), OOApiErrorPath())
              : api->DecFloatToString(data, param.DBType == 420 ? SQL_DEC16 : SQL_DEC34,
                                      OOApiErrorPath());
      if (dataType == dtFloat) param.SetItemValue(at.ValueIndex, StrToFloat(number, '.'));
      else if (dataType == dtFMTBCD) param.SetItemValue(at.ValueIndex, StrToBcd(number, '.'));
    }

    if (dataType == dtBlob || dataType == dtMemo || dataType == dtWideMemo) {
      if (param.GetItemObject(at.ValueIndex) == nullptr) {
        TSharedRef<TBlob> blob(ReadBlobParam(param, data));
        param.SetItemObject(at.ValueIndex, blob.get());
      }
    }
    if (dataType == dtArray && param.GetItemObject(at.ValueIndex) == nullptr) {
      TSharedRef<TCustomIBCArray> array(ReadArrayParam(data, var));
      param.SetItemObject(at.ValueIndex, array.get());
    }
  }
}
