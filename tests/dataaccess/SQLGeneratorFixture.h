// A generator bound to a record set over described columns, with a service
// that answers the statement texts and the old and new record buffers.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dataaccess/CRAccess.h"
#include "dataaccess/DASQLGenerator.h"
#include "tests/dataaccess/RecordSetFixture.h"

// A command whose lexer is the SQL lexer; its SQL information class is the
// test's choice.
class GenCommand : public TCRCommand {
public:
  TSQLParserClass GetParserClass() const override { return &TSQLParser::Create; }
  TSQLInfoClass GetSQLInfoClass() const override { return SQLInfoClass; }
  TSQLInfoClass SQLInfoClass = &TSQLInfo::Create;
};

// Identifier rules that allow no quoted parameter names.
class NoQuotedParamsSQLInfo : public TSQLInfo {
public:
  using TSQLInfo::TSQLInfo;
  static std::unique_ptr<TSQLInfo> Create(TSQLParserClass ParserClass) {
    return std::make_unique<NoQuotedParamsSQLInfo>(ParserClass);
  }
  bool ParamQuoteAllowed() const override { return false; }
};

// Arrays are the structured objects, as in the InterBase provider.
class ArrayObjectsClass : public TCRRecordSetDataClass {
public:
  bool IsObjectDataType(uint16_t DataType) const override { return DataType == dtArray; }
};

// Child fields answer their null state from NullChildren by name.
class GenRecordSet : public ColumnsRecordSet {
public:
  explicit GenRecordSet(std::vector<RecordSetColumn> columns) : ColumnsRecordSet(std::move(columns)) {
    SetCommand(std::make_unique<GenCommand>());
  }
  TRecordSetClass ClassType() const override {
    static const ArrayObjectsClass instance;
    return &instance;
  }
  bool GetChildFieldIsNull(TFieldDesc* Field, void*) override {
    return NullChildren.count(Field->Name) > 0;
  }
  void SetSavedSQL(const std::string& Value) { FSavedSQL = Value; }
  GenCommand* Command() const { return static_cast<GenCommand*>(GetCommand()); }

  std::set<std::string> NullChildren;
};

class BufferService : public TSQLGeneratorService {
public:
  static std::unique_ptr<TSQLGeneratorService> Create() { return std::make_unique<BufferService>(); }
  void* GetOldRecBuf() override {
    ++OldAsked;
    return Old;
  }
  void* GetNewRecBuf() override { return New; }
  std::string GetSQL() override { return SQL; }
  std::string GetFinalSQL() override { return FinalSQL; }
  bool BlobFieldModified(TFieldDesc*) override { return BlobModified; }
  bool ParamNameInUse(const std::string& Name) override { return InUse.count(Name) > 0; }

  void* Old = nullptr;
  void* New = nullptr;
  int OldAsked = 0;
  std::string SQL;
  std::string FinalSQL;
  bool BlobModified = false;
  std::set<std::string> InUse;
};

// A record buffer of the record set, every field null at first; with
// Complex its blobs are made (and released with it).
class GenRecord {
public:
  explicit GenRecord(TData& Data, bool Complex = false) : data_(Data), complex_(Complex) {
    data_.AllocRecBuf(buf_);
    data_.InitRecord(buf_);
    if (complex_) data_.CreateComplexFields(buf_, true);
  }
  ~GenRecord() {
    if (complex_) data_.FreeComplexFields(buf_, true);
    data_.FreeRecBuf(buf_);
  }
  GenRecord(const GenRecord&) = delete;
  GenRecord& operator=(const GenRecord&) = delete;
  void* get() const { return buf_; }
  // An empty variant makes the field null.
  void Put(int Field, const Variant& Value) {
    data_.PutFieldAsVariant(data_.Fields->GetItem(Field), buf_, Value);
  }

private:
  TData& data_;
  bool complex_;
  void* buf_ = nullptr;
};

// Table T (alias as given) holds the fields named in TableFields; the keys
// are KeyFields (";"-separated); the generator is bound and its service
// hands out Old and New.
struct GenSetup {
  explicit GenSetup(std::vector<RecordSetColumn> columns, std::set<std::string> tableFields,
                    const std::string& keyFields, const std::string& alias = "",
                    TSQLGeneratorServiceClass serviceClass = &BufferService::Create,
                    bool complexRecords = false)
      : rs(std::move(columns)) {
    TCRTableInfo* table = rs.GetTablesInfo()->Add();
    table->SetTableName("T");
    table->SetTableAlias(alias);
    rs.Open();
    for (int i = 0; i < rs.Fields->Count(); ++i)
      if (tableFields.count(rs.Field(i)->Name)) rs.Field(i)->TableInfo = table;
    rs.GetKeyFieldsFunc = [](const std::string&, const std::string&) { return std::string(); };
    rs.SetProp(prUpdateKeyFields, Variant(keyFields));
    rs.SetProp(prUpdatingTable, Variant(std::string()));
    gen = TDASQLGenerator::Create(serviceClass);
    gen->SetRecordSet(&rs);
    Old = std::make_unique<GenRecord>(rs, complexRecords);
    New = std::make_unique<GenRecord>(rs, complexRecords);
    if (auto* buffers = dynamic_cast<BufferService*>(gen->GetService())) {
      service = buffers;
      service->Old = Old->get();
      service->New = New->get();
    }
  }

  GenRecordSet rs;
  std::unique_ptr<TDASQLGenerator> gen;
  BufferService* service = nullptr;
  std::unique_ptr<GenRecord> Old;
  std::unique_ptr<GenRecord> New;
};
