// The provider's metadata: the base's kinds answered from the InterBase and
// Firebird system tables, plus roles and generators.
#pragma once

#include <memory>
#include <string>

#include "dataaccess/CRMetaData.h"

class TGDSConnection;

class TGDSMetaData : public TCRMetaData {
  IB_OBJECT_CLASS(TGDSMetaData, TCRMetaData)

public:
  static TCRMetaData* Create() { return New<TGDSMetaData>(); }

  TData* GetMetaData(const std::string& Kind, TStringList* Restrictions) override;

protected:
  friend class TCRMetaData;
  TGDSMetaData() = default;

  std::unique_ptr<TCRRecordSet> CreateRecordSet() override;
  void GetMetaDataKindsList(TStringList& List) override;
  void GetRestrictionsList(TStringList& List, const std::string& Kind) override;
  void CreateTablesFields() override;
  TData* GetTables(TStringList* Restrictions) override;
  void CreateColumnsFields() override;
  TData* GetColumns(TStringList* Restrictions) override;
  void CreateProceduresFields() override;
  TData* GetProcedures(TStringList* Restrictions) override;
  void CreateProcedureParametersFields() override;
  TData* GetProcedureParameters(TStringList* Restrictions) override;
  void CreateIndexesFields() override;
  TData* GetIndexes(TStringList* Restrictions) override;
  void CreateIndexColumnsFields() override;
  TData* GetIndexColumns(TStringList* Restrictions) override;
  void CreateConstraintsFields() override;
  TData* GetConstraints(TStringList* Restrictions) override;
  void CreateConstraintColumnsFields() override;
  TData* GetConstraintColumns(TStringList* Restrictions) override;
  TData* GetRoles(TStringList* Restrictions) override;
  TData* GetGenerators(TStringList* Restrictions);

private:
  // The procedure and function conditions of a Firebird 3 request: with a
  // PROCEDURE_TYPE naming only one side, the other side matches nothing.
  static void LimitToType(const std::string& Types, std::string& ProcWhere,
                          std::string& FuncWhere);
  // Firebird 3 or later: packages and stored functions exist.
  bool HasPackages() const;
  // Sets the query text, with each Where filled in, and opens it.
  void OpenQuery(const std::string& SQL, const std::vector<std::string>& Where);
  // The rows of the open query into the result table, then the query closed.
  TData* CopyAndClose(const std::vector<int32_t>& Source, const std::vector<int32_t>& Target,
                      const std::function<void()>& ComputeFields);
};
