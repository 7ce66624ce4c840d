// The abstract SQL generator that a record set and a cursor hold, and the
// state that smart fetch carries between the generator's statements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dataaccess/CRFieldDesc.h"
#include "dataaccess/CRParams.h"
#include "recorddata/BlockManager.h"
#include "runtime/Exceptions.h"
#include "runtime/Object.h"

class TSmartFetchInfo;

// Smart fetch's errors (keys missing, a statement that is no SELECT, ...).
IB_EXCEPTION_CLASS(ESmartFetchError, Exception)

// The statements a record set needs beside its own. Every slot of the base
// raises "Abstract method called"; TDASQLGenerator (DASQLGenerator.h) fills
// them.
class TSQLGenerator : public TObject {
  IB_OBJECT_CLASS(TSQLGenerator, TObject)

public:
  TSQLGenerator() = default;
  ~TSQLGenerator() override = default;
  TSQLGenerator(const TSQLGenerator&) = delete;
  TSQLGenerator& operator=(const TSQLGenerator&) = delete;

  // A generator of the same class, with a service of the same class, bound
  // to the same record set.
  virtual std::unique_ptr<TSQLGenerator> Clone() const;
  virtual std::string GenerateTableSQL(const std::string& TableName,
                                       const std::string& OrderFields);
  virtual std::string GenerateRecCountSQL(bool UseSQL);
  virtual std::string GenerateSelectValues(const std::string& ValuesList);
  virtual std::string GenerateEmptyTableSQL(const std::string& TableName);
  virtual std::string GenerateSmartFetchMetaInfoSQL();
  virtual std::string GenerateSmartFetchKeyOnlySQL(const TFieldDescArray& ExtraFields);
  // The data of Count records from FirstItem on (a record cache's item chain).
  virtual std::string GenerateSmartFetchDataByKeySQL(TSmartFetchInfo& Info, TDAParamsInfo& Params,
                                                     PItemHeader FirstItem, int32_t Count);
  virtual void GetSmartFetchKeyCondition(const std::string& SQL, TSmartFetchInfo& Info);
};

// What smart fetch keeps between its statements: a clone of the generator,
// the statement's own parameter occurrences, the key fields, and the
// statement split where the key condition goes.
class TSmartFetchInfo : public TObject {
  IB_OBJECT_CLASS(TSmartFetchInfo, TObject)

public:
  explicit TSmartFetchInfo(const TSQLGenerator& Generator)
      : Generator(Generator.Clone()), ParamsInfo(std::make_unique<TDAParamsInfo>()) {}
  TSmartFetchInfo(const TSmartFetchInfo&) = delete;
  TSmartFetchInfo& operator=(const TSmartFetchInfo&) = delete;

  std::unique_ptr<TSQLGenerator> Generator;
  bool DataSQLPrepared = false;
  std::unique_ptr<TDAParamsInfo> ParamsInfo;
  TFieldDescArray KeyFieldDescs;
  std::string SQLBeforeWhere;
  std::string SQLAfterWhere;
};
