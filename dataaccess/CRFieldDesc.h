// The record set's field descriptor: the database's description of a column,
// its data-type mapping, the table it comes from, and its quoted name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recorddata/MemData.h"
#include "runtime/Exceptions.h"
#include "typemap/CRDataTypeMap.h"

class TCRTableInfo;
class TSQLInfo;

// A descriptor of another class where a record set needs its own.
IB_EXCEPTION_CLASS(EInvalidCast, Exception)
inline constexpr const char* SInvalidCast = "Invalid class typecast";

class TCRFieldDesc : public TFieldDesc {
  IB_OBJECT_CLASS(TCRFieldDesc, TFieldDesc)

public:
  explicit TCRFieldDesc(TRecordSetClass RecordSetClass) : TFieldDesc(RecordSetClass) {}
  static TFieldDesc* Create(TRecordSetClass RecordSetClass) {
    return new TCRFieldDesc(RecordSetClass);
  }

  // The converter's destination when the field is mapped, else the stored ones.
  uint16_t GetMapLength() const override;
  uint16_t GetMapDataType() const override;
  // The store's copy, then the database description and the mapping; the
  // table and the smart-fetch flags stay. Source must be a TCRFieldDesc.
  void Assign(const TFieldDesc* Source) override;
  // A data field of another table than Table (or of none) becomes read-only,
  // or, without SetReadOnly, writable and not required; other fields keep theirs.
  virtual void SetUpdatingTable(bool SetReadOnly, TCRTableInfo* Table);
  // ActualName, quoted when QuoteNames asks or the name needs it; kept per
  // QuoteNames value.
  std::string ActualNameQuoted(const TSQLInfo& SQLInfo, bool QuoteNames);

  // A descriptor of this class (or a subclass); nil for any other.
  static TCRFieldDesc* Cast(TFieldDesc* Field);

  uint16_t DBType = 0;
  int32_t DBLength = 0;
  int32_t DBScale = 0;
  bool SmartFetched = false;
  bool SmartKey = false;
  TCRMapRule* MapRule = nullptr;
  int32_t MapLength = -1;
  int32_t MapScale = -1;
  bool MapHasValueLen = false;
  TOnDemandConverter* Converter = nullptr;  // owned by the converter registry
  TCRTableInfo* TableInfo = nullptr;        // not owned

private:
  std::string FActualNameQuoted[2];
};

// Descriptors handed out by the record set; the array does not own them.
using TFieldDescArray = std::vector<TFieldDesc*>;

struct TKeyAndDataFields {
  TFieldDescArray KeyFieldDescs;
  TFieldDescArray DataFieldDescs;
};
