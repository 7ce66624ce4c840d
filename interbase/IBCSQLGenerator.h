// The InterBase and Firebird form of the SQL generator: row count, column
// layout without rows, INSERT with sequences and RETURNING, row locks, table
// selects and the "IBC$" parameter names, with CR line breaks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dataaccess/DASQLGenerator.h"

// What the generator's texts depend on of the server behind the record set.
struct TIBCServerFacts {
  bool Firebird = false;
  int32_t Major = 0;
  int32_t Minor = 0;
  int32_t Dialect = 1;  // 1 when there is no connection
};

class TCustomIBCSQLGenerator : public TDASQLGenerator {
  IB_OBJECT_CLASS(TCustomIBCSQLGenerator, TDASQLGenerator)

public:
  explicit TCustomIBCSQLGenerator(TSQLGeneratorServiceClass ServiceClass)
      : TDASQLGenerator(ServiceClass) {}
  static std::unique_ptr<TDASQLGenerator> Create(TSQLGeneratorServiceClass ServiceClass) {
    return std::make_unique<TCustomIBCSQLGenerator>(ServiceClass);
  }
  TDASQLGeneratorClass GetGeneratorClass() const override {
    return &TCustomIBCSQLGenerator::Create;
  }

  // ---- statements ----
  std::string GenerateTableSQL(const std::string& TableName,
                               const std::string& OrderFields) override;
  // The count of the statement's rows as one statement; empty when no count
  // statement would be right (the caller then reports the count unknown).
  std::string GenerateRecCountSQL(bool UseSQL) override;
  std::string GenerateSelectValues(const std::string& ValuesList) override;
  std::string GenerateSmartFetchMetaInfoSQL() override;
  void GenerateInsertSQL(TDAParamsInfo& Params, const TFieldDescArray& KeyFields,
                         const TFieldDescArray& DataFields, bool ModifiedOnly,
                         int32_t Index) override;
  void GenerateLockSQL(TDAParamsInfo& Params, const TFieldDescArray& KeyFields,
                       const TFieldDescArray& DataFields, int32_t Index) override;

  // ---- tests and names ----
  // An array whose object the service hands out answers its own flag.
  bool FieldModified(TFieldDesc* Field) override;
  std::string GetInternalParamName(const std::string& Suffix) override { return "IBC$" + Suffix; }
  // N for "IBC$" followed by the integer N, else -1.
  int32_t DecodeInternalParamName(const std::string& Name) override;

  // The server kind, version and dialect of the bound command's connection.
  virtual TIBCServerFacts ServerFacts() const;

  // The INSERT's sequence settings: mode 1 fills KeySequenceField from
  // SequenceName when its new value is null; ReturnAll asks every field back.
  uint8_t SequenceMode = 1;
  int32_t SequenceStep = 1;  // kept, not used
  std::string SequenceName;
  TFieldDesc* KeySequenceField = nullptr;  // not owned
  bool ReturnAll = false;

private:
  // A table or sequence name as a table select or sequence call writes it.
  std::string ObjectNameForSQL(const std::string& Name) const;
  bool FirebirdForm() const;
  void AddReturning(TDAParamsInfo& Params, AnsiStringBuilder& List, TFieldDesc* Field);
};
