// The InterBase parameter (TIBCParamDesc): blob, array and time-zone values as
// counted objects, the time-zone null state, and the binding's buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "dataaccess/CRParams.h"

class TGDSConnection;
class TSQLVARAccessor;

// The room of a text parameter.
struct TTextRoom {
  // Whether it is the length the server described for a text variable.
  bool Described = false;
  // The bytes a value takes; beyond them a value may hold the pad alone.
  int32_t Bytes = 0;
  // The byte that pads a text of the set: the server drops it beyond a
  // text's room (0 for OCTETS, the space for every other set).
  uint8_t Pad = ' ';
  // The set's number and the bytes of its widest character, as the server
  // counts them (1 for a set the client does not know).
  int32_t Set = 0;
  int32_t Width = 1;
  // The characters a VARCHAR declared for the variable holds (at least one:
  // a room of no bytes takes no byte but the pad, which is never sent).
  int32_t Characters() const;
};

// The room of a variable of SqlType, SubType and SqlLen as the server
// described it: Described only for a text variable.
TTextRoom DescribedTextRoom(int16_t SqlType, int16_t SubType, int32_t SqlLen);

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
  // The room of an input text or bytes value, the one answer the slot, the
  // room check and a block's declaration take: for a text variable the
  // server described (of any length, 0 included), that length in bytes of
  // the set the value travels in and the pad of that set; else, for a
  // parameter of a size, the size's (each character the connection's width
  // on a Unicode connection), or ValueBytes, the longest value given;
  // within what the client's length takes.
  TTextRoom InputTextRoom(int32_t ValueBytes) const;
  // Whether a value of the parameter's data type (a number, a Boolean, a
  // date or a time) goes as its text, the one the server would make of it:
  // the parameter is a text variable the server described, whose room the
  // text is measured against (sent in its own type, the server would keep
  // what fits of its text). Asked once per value bound, and the answer
  // handed on.
  bool SendsValueAsText() const;
  // Works out what the server's description (DBType to DBSqlLen, written
  // when the parameter is described: at a prepare, or a prepare again after
  // a change of definitions) fixes for the parameter: whether it is a text
  // variable and its room. Read from here until it is described again.
  void SettleServerFacts();
  // Sizes the buffers for RowCount slots (the array size when 0; at least
  // one) bound to Var; kept when count, slot size and data type are the
  // same, else made anew with every indicator -1. An input text's slot
  // holds its room (InputTextRoom); a value beyond it whose excess is only
  // pad is sent to its room (CheckRoom in the writer judges it). AsText is
  // SendsValueAsText's answer for the value.
  void AllocBuffer(int32_t RowCount, TSQLVARAccessor& Var, int32_t ValueBytes, bool AsText);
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

private:
  // DescribedTextRoom of the description (SettleServerFacts).
  TTextRoom FDescribedRoom;
};
