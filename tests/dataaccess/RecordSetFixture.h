// A record set over columns the test describes, with mapping rules whose
// registry is the built-in converter table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dataaccess/CRAccess.h"
#include "tests/recorddata/StoreFixture.h"

constexpr uint16_t kDBInteger = 401;  // neither length nor scale
constexpr uint16_t kDBVarChar = 402;  // length

class TestRecordSetRules : public TCRMapRules {
public:
  TConverterManager* GetConverterManager() const override { return &manager; }
  mutable TConverterManager manager;  // the built-in table
};

struct RecordSetColumn {
  std::string Name;
  uint16_t Type;
  uint16_t Length = 0;
  uint16_t DBType = kDBInteger;
  int32_t DBLength = 0;
};

// Opening makes the descriptors of Columns; nothing is executed.
class ColumnsRecordSet : public TCRRecordSet {
public:
  explicit ColumnsRecordSet(std::vector<RecordSetColumn> columns = {})
      : Columns(std::move(columns)) {
    SetCommand(std::make_unique<TCRCommand>());
    FMapRules = std::make_unique<TestRecordSetRules>();
    DBTypeInfos->Add(kDBInteger, "Integer", false, false);
    DBTypeInfos->Add(kDBVarChar, "VarChar", true, false);
  }

  void InternalOpen(bool) override { InitFields(); }
  void InternalInitFieldDescs() override {
    for (const RecordSetColumn& c : Columns) {
      TCRFieldDesc* f = TCRFieldDesc::Cast(CreateFieldDesc());
      f->Name = c.Name;
      f->ActualName = c.Name;
      f->SetDataType(c.Type);
      f->Length = c.Length;
      f->Size = GetFieldSize(c.Type, c.Length);
      f->DBType = c.DBType;
      f->DBLength = c.DBLength;
      Fields->Add(f);
      f->FieldNo = uint16_t(Fields->Count());
    }
  }
  TCRFieldDesc* Field(int i) const { return TCRFieldDesc::Cast(Fields->GetItem(i)); }
  // Rules are added before the descriptors are made.
  TCRMapRule* AddRule(const std::string& name, uint16_t dbType, uint16_t target,
                      int32_t length = -1, bool ignoreErrors = false) {
    return FMapRules->AddRule(name, name.empty() ? dbType : 0, -1, -1, -1, -1, target, length, -1,
                              ignoreErrors, "");
  }

  std::vector<RecordSetColumn> Columns;
};
