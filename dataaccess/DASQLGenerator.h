// The generic SQL generator: INSERT, UPDATE, DELETE, lock, refresh, count,
// table and smart-fetch statements from a record set's fields and keys, and
// the service that answers what the generator cannot know itself.
// Chief header of the SQL generator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dataaccess/CRFieldDesc.h"
#include "dataaccess/CRParams.h"
#include "dataaccess/CRProps.h"
#include "dataaccess/CRSQLGenerator.h"
#include "dataaccess/CRSQLInfo.h"
#include "foundation/CLRClasses.h"
#include "foundation/CRParser.h"
#include "runtime/Object.h"

class TCRCommand;
class TCRConnection;
class TCRRecordSet;
class TData;
class TSharedObject;
class TSQLGeneratorService;
class TDASQLGenerator;

// The kinds of generated statement.
enum TStatementType : uint8_t {
  stQuery = 0,
  stInsert = 1,
  stUpdate = 2,
  stDelete = 3,
  stLock = 4,
  stRefresh = 5,
  stCustom = 6,
  stRefreshQuick = 7,
  stRefreshCheckDeleted = 8,
  stBatchUpdate = 9,
  stRecCount = 10,
};

// Class references: each points to its class's static Create.
using TSQLGeneratorServiceClass = std::unique_ptr<TSQLGeneratorService> (*)();
using TDASQLGeneratorClass =
    std::unique_ptr<TDASQLGenerator> (*)(TSQLGeneratorServiceClass ServiceClass);

// Statement texts and record buffers for the generator. The slots that
// raise "Abstract method called" are for a concrete service to answer.
class TSQLGeneratorService : public TObject {
  IB_OBJECT_CLASS(TSQLGeneratorService, TObject)

public:
  TSQLGeneratorService() = default;
  ~TSQLGeneratorService() override = default;
  TSQLGeneratorService(const TSQLGeneratorService&) = delete;
  TSQLGeneratorService& operator=(const TSQLGeneratorService&) = delete;
  static std::unique_ptr<TSQLGeneratorService> Create() {
    return std::make_unique<TSQLGeneratorService>();
  }

  // Raises a plain exception with Msg; an override must raise too.
  virtual void RaiseError(const std::string& Msg);
  // The buffers of the record being written; they must stay valid until
  // the generator's next Clear.
  virtual void* GetOldRecBuf();
  virtual void* GetNewRecBuf();
  virtual bool BlobFieldModified(TFieldDesc*) { return false; }
  virtual TSharedObject* GetFieldObject(TFieldDesc*) { return nullptr; }
  virtual TCRCommand* GetUpdateCommand() { return nullptr; }
  virtual std::string GetTableText() { return {}; }
  virtual bool ParamNameInUse(const std::string&) { return false; }
  // The statement as the user wrote it, and its final text.
  virtual std::string GetSQL();
  virtual std::string GetFinalSQL();
  virtual std::string GetTableName();
};

// The generic generator. A statement is the concatenation of six builders
// (header, fields, middle, field parameters, condition, footer); parameters
// are written as "?" marks and recorded as occurrences within their builder
// (GetParamOffset turns them into statement positions).
class TDASQLGenerator : public TSQLGenerator {
  IB_OBJECT_CLASS(TDASQLGenerator, TSQLGenerator)

public:
  explicit TDASQLGenerator(TSQLGeneratorServiceClass ServiceClass);
  ~TDASQLGenerator() override;
  static std::unique_ptr<TDASQLGenerator> Create(TSQLGeneratorServiceClass ServiceClass) {
    return std::make_unique<TDASQLGenerator>(ServiceClass);
  }
  // This object's class; each subclass answers its own Create, so Clone
  // makes one of the same class.
  virtual TDASQLGeneratorClass GetGeneratorClass() const { return &TDASQLGenerator::Create; }

  // ---- the abstract generator's slots ----
  std::unique_ptr<TSQLGenerator> Clone() const override;
  std::string GenerateTableSQL(const std::string& TableName,
                               const std::string& OrderFields) override;
  // "SELECT COUNT(*) FROM (" + the statement (the user's with UseSQL, else
  // the final text) + ")".
  std::string GenerateRecCountSQL(bool UseSQL) override;
  std::string GenerateSelectValues(const std::string& ValuesList) override;
  std::string GenerateEmptyTableSQL(const std::string& TableName) override;
  std::string GenerateSmartFetchMetaInfoSQL() override;
  std::string GenerateSmartFetchKeyOnlySQL(const TFieldDescArray& ExtraFields) override;
  std::string GenerateSmartFetchDataByKeySQL(TSmartFetchInfo& Info, TDAParamsInfo& Params,
                                             PItemHeader FirstItem, int32_t Count) override;
  void GetSmartFetchKeyCondition(const std::string& SQL, TSmartFetchInfo& Info) override;

  // ---- virtual operations ----
  // Empties the builders and forgets the record buffers.
  virtual void Clear();
  virtual bool FieldIsNullInRecord(TFieldDesc* Field, bool Old, TData* Data, void* OldRecBuf,
                                   void* NewRecBuf);
  virtual bool FieldIsNull(TFieldDesc* Field, bool Old);
  virtual bool FieldModifiedInRecord(TFieldDesc* Field, TData* Data, void* OldRecBuf,
                                     void* NewRecBuf);
  virtual bool FieldModified(TFieldDesc* Field);
  virtual std::string GetFieldTableName(TFieldDesc* Field);
  virtual std::string GetInternalParamName(const std::string& Suffix) { return "_" + Suffix; }
  virtual int32_t MaxParamNameLength() { return 2147483647; }
  virtual char ParamPrefixChar() { return ':'; }
  virtual bool UsePositionalParams() { return FPositionalParams; }
  virtual std::string GetParamMark(TDAParamsInfo&) { return "?"; }
  virtual TDAParamInfo* AddParam(TDAParamsInfo& Params, AnsiStringBuilder& SB, TFieldDesc* Field,
                                 TStatementType StatementType, TParamDirection ParamType,
                                 int32_t Index, bool Old, bool AllowDuplicates);
  virtual void AddFieldToInsertSQL(TDAParamsInfo& Params, TFieldDesc* Field, int32_t Index);
  virtual void AddFieldToUpdateSQL(TDAParamsInfo& Params, TFieldDesc* Field, bool ModifiedOnly,
                                   int32_t Index);
  virtual void AddFieldToRefreshSQL(TFieldDesc* Field);
  virtual void AddFieldToCondition(TDAParamsInfo& Params, AnsiStringBuilder& SB,
                                   TFieldDesc* Field, TStatementType StatementType, int32_t Index);
  virtual void GenerateInsertSQL(TDAParamsInfo& Params, const TFieldDescArray& KeyFields,
                                 const TFieldDescArray& DataFields, bool ModifiedOnly,
                                 int32_t Index);
  virtual void GenerateUpdateSQL(TDAParamsInfo& Params, const TFieldDescArray& KeyFields,
                                 const TFieldDescArray& DataFields, bool ModifiedOnly,
                                 int32_t Index);
  virtual void GenerateDeleteSQL(TDAParamsInfo& Params, const TFieldDescArray& KeyFields,
                                 const TFieldDescArray& DataFields, int32_t Index);
  // The base writes nothing: its lock statement is empty.
  virtual void GenerateLockSQL(TDAParamsInfo& Params, const TFieldDescArray& KeyFields,
                               const TFieldDescArray& DataFields, int32_t Index);
  virtual void GenerateRefreshSelectSQL(const TFieldDescArray& KeyFields,
                                        const TFieldDescArray& DataFields);
  virtual void GenerateRefreshFromSQL();
  virtual void GenerateRefreshSQL(TDAParamsInfo& Params, const TFieldDescArray& KeyFields,
                                  const TFieldDescArray& DataFields);
  virtual void GenerateRefreshQuickSQL(TDAParamsInfo& Params, const TFieldDescArray& KeyFields,
                                       const TFieldDescArray& DataFields);
  virtual void GenerateRefreshCheckDeletedSQL(const TFieldDescArray& KeyFields,
                                              const TFieldDescArray& DataFields);
  // The WHERE condition: the key fields, else the identity field, else every
  // data field that is no blob.
  virtual void GenerateConditions(TDAParamsInfo& Params, AnsiStringBuilder& SB,
                                  TStatementType StatementType, const TFieldDescArray& KeyFields,
                                  const TFieldDescArray& DataFields, int32_t Index);
  // N for "_" followed by the decimal number N, else -1.
  virtual int32_t DecodeInternalParamName(const std::string& Name);
  // The statement of StatementType for the bound record set's updating table;
  // empty (Params untouched) when it has none.
  virtual std::string GenerateSQL(TDAParamsInfo& Params, TStatementType StatementType,
                                  bool ModifiedOnly, int32_t Index = -1);

  // ---- non-virtual operations ----
  // A nil record set keeps the command bound before.
  void SetRecordSet(TCRRecordSet* RecordSet);
  TCRRecordSet* GetRecordSet() const { return FRecordSet; }
  TSQLGeneratorService* GetService() const { return FService.get(); }
  TCRConnection* GetConnection() const;
  const TSQLInfo& GetSQLInfo() const;
  TSQLParserClass GetParserClass() const;
  bool GetQuoteNames() const;
  std::string QuoteName(const std::string& S) const;
  bool IsRefreshWithQuery() const;
  std::string GetFieldNameForSQL(TFieldDesc* Field, bool WithTable) const;
  std::string AssembleSQL() const;
  // Characters before the occurrence's builder in the whole statement.
  int32_t GetParamOffset(const TDAParamInfo& ParamInfo) const;
  std::string GetParamPrefix() const { return "P_"; }
  // The clause texts of the statement's top-level SELECT, and the statement
  // with Condition added to its WHERE clause.
  std::string GetFromClause(const std::string& SQL) const;
  std::string GetWhereCondition(const std::string& SQL) const;
  std::string AddWhere(const std::string& SQL, const std::string& Condition) const;
  std::string SetOrderBy(const std::string& SQL, const std::string& Fields) const;
  // AddParam, and a parameter descriptor of the command for it.
  TDAParamInfo* AddParamWithDesc(TDAParamsInfo& Params, AnsiStringBuilder& SB, TFieldDesc* Field,
                                 TStatementType StatementType, TParamDirection ParamType,
                                 int32_t Index);

protected:
  // Has the service raise Msg; raises it itself should the service return.
  [[noreturn]] void RaiseServiceError(const std::string& Msg);
  // The buffers of the record being written, asked once after each Clear.
  void* OldRecBuf();
  void* NewRecBuf();
  // The updating table's name as statements write it.
  std::string TableNameForSQL() const;

  std::unique_ptr<TSQLGeneratorService> FService;
  TSQLGeneratorServiceClass FServiceClass;
  TCRRecordSet* FRecordSet = nullptr;  // not owned
  TCRCommand* FCommand = nullptr;      // the record set's; not owned
  TCRTableInfo* FTableInfo = nullptr;  // of the statement being built; not owned
  AnsiStringBuilder FHeaderSB{100};
  AnsiStringBuilder FFldSB{100};
  AnsiStringBuilder FMiddleSB{100};
  AnsiStringBuilder FFldParamSB{100};
  AnsiStringBuilder FCondSB{100};
  AnsiStringBuilder FFooterSB{100};
  void* FOldRecBuf = nullptr;
  void* FNewRecBuf = nullptr;
  bool FOldRecBufFetched = false;
  bool FNewRecBufFetched = false;
  bool FPositionalParams = true;
};
