// The InterBase parameter (TIBCParamDesc): blob, array and time-zone values as
// counted objects, the time-zone null state, and the binding's buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "dataaccess/CRParams.h"

class TGDSConnection;
class TSQLVARAccessor;

// True for the provider's time-zone data types 102 to 105.
bool IsTimeZoneDataType(uint16_t DataType);

class TIBCParamDesc : public TParamDesc {
  IB_OBJECT_CLASS(TIBCParamDesc, TParamDesc)

public:
  TIBCParamDesc() = default;
  ~TIBCParamDesc() override;
  static TParamDesc* Create() { return new TIBCParamDesc(); }

  // ---- overrides ----
  // A value array the parameter made itself goes first.
  void ClearValue() override;
  // A time-zone parameter whose entry is an object answers that object's
  // null state (null without one).
  bool GetItemNull(int32_t Index) override;
  // On a time-zone parameter's object: sets its null state.
  void SetItemNull(int32_t Index, bool Value) override;
  // An unsigned 64-bit value makes a parameter without type dtInt64.
  void SetValue(const Variant& NewValue) override;
  // Each entry without an object (or a scalar without one) gets
  // CreateItemObject's; the holder keeps the only reference.
  void AllocBlob() override;
  // An array for dtArray, a time-zone value for a time-zone parameter, a
  // blob of the type's width for the rest.
  bool FitsObject(TSharedObject* Obj) override;
  // dtArray besides the core's blob and object kinds.
  bool IsBlobDataType() override;

  // ---- operations ----
  // Stores the data type keeping the value (a text described anew).
  void StoreDataType(uint16_t Value) { DataType = Value; }
  // A data type or sub data type of 102 to 105.
  bool IsTimeZoneParam() const;
  // The zone code: the data type when it is one, else the sub data type.
  uint16_t TimeZoneCode() const;
  // A new object for one value, holding one reference: an array, a
  // time-zone value on the command's connection, or a blob (UTF-16 for
  // dtWideMemo).
  TSharedObject* CreateItemObject();
  // The address of a byte-array value's bytes; nil for an empty, null or
  // interface value; anything else raises "Unknown value type".
  static const uint8_t* GetValueBytes(const Variant& Value);
  // With ArraySize above 1: a value array of the parameter's own.
  void MakeValueArray();
  // Releases the binding's buffers: the data buffer goes, one indicator stays.
  void FreeBuffers();
  // The bytes an input text or bytes value may take in the set it travels
  // in, its parameter's true room: the length described for a text
  // variable; else, for a parameter of a size, the size's (each character
  // the connection's width on a Unicode connection); else ValueBytes, the
  // longest value given (within what the client's length takes).
  int32_t InputTextRoom(int32_t ValueBytes);
  // The byte that pads a text of the parameter's described set: the server
  // drops it beyond a text's room (0 for OCTETS, the space for every
  // other set).
  uint8_t PadByte() const;
  // Whether the room is the length the server described for a text
  // variable (not a size of the caller's or a value's own).
  bool HasDescribedTextRoom() const;
  // Sizes the buffers for RowCount slots (the array size when 0; at least
  // one) bound to Var; kept when count, slot size and data type are the
  // same, else made anew with every indicator -1. An input text's slot
  // holds its room (InputTextRoom), and a described one's ValueBytes too,
  // the longest value it carries (CheckRoom in the writer judges it).
  void AllocBuffer(int32_t RowCount, TSQLVARAccessor& Var, int32_t ValueBytes = 0);
  // The value GetItemValue answers, without a copy: valid until the
  // parameter's value changes.
  const Variant& ItemValueRef(int32_t Index) {
    const Variant* item = Entry(Index);
    return item != nullptr ? *item : Value;
  }
  // Slot I of the data buffer and its indicator (I below ItemCount).
  uint8_t* Slot(int32_t I) { return DataBuffer.data() + static_cast<size_t>(I) * ItemSize; }
  int16_t* Indicator(int32_t I) { return &Indicators[static_cast<size_t>(I)]; }
  // pdOutput, pdInputOutput and pdResult.
  bool IsOutput() const;
  // The connection of the owning command, if any.
  TGDSConnection* Connection() const;

  // ---- the binding's buffers ----
  std::vector<uint8_t> DataBuffer;
  int32_t ItemCount = 0;
  int32_t ItemSize = 0;
  uint16_t BufferDataType = 0;
  std::vector<int16_t> Indicators = std::vector<int16_t>(1);
  // The catalogue code of the column it was described from; -1 when none.
  int32_t DBType = -1;
  // The character set of a text or text BLOB value as described; 0 (NONE)
  // for any other.
  uint16_t CharsetID = 0;
  // The SQL type, sub type and scale of the variable it was described from
  // (0 when none): what the server converts a value sent in another type
  // into.
  int16_t DBSqlType = 0;
  int16_t DBSqlSubType = 0;
  int16_t DBSqlScale = 0;
  // The length in bytes of the variable it was described from (0 when
  // none): for a text, the room of the set its value travels in.
  int32_t DBSqlLen = 0;
  bool OwnsValueArray = false;
};
