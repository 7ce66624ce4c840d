// The database-neutral record set: a record cache that runs its statement
// through a command, with the record set's property ids.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dataaccess/CRCommand.h"
#include "dataaccess/CRProps.h"
#include "recorddata/MemData.h"
#include "runtime/Variant.h"

class TCRConnection;
class TCRTransaction;

// The provider gives each record set its command; connection, transaction
// and SQL text go to that command.
class TCRRecordSet : public TMemData {
  IB_OBJECT_CLASS(TCRRecordSet, TMemData)

public:
  TCRRecordSet() = default;
  ~TCRRecordSet() override;

  // ---- virtual operations ----
  virtual void SetConnection(TCRConnection* Value);
  virtual void SetTransaction(TCRTransaction* Value);
  virtual void SetSQL(const std::string& Value);
  virtual bool SetProp(int32_t Prop, const Variant& Value);
  virtual bool GetProp(int32_t Prop, Variant& Value);

  TCRCommand* GetCommand() const { return FCommand.get(); }
  // Takes ownership; the command held before is freed.
  void SetCommand(std::unique_ptr<TCRCommand> Value) { FCommand = std::move(Value); }

protected:
  std::unique_ptr<TCRCommand> FCommand;
  bool FUniDirectional = false;       // prUniDirectional
  int32_t FFetchRows = 0;             // prFetchRows
  bool FFetchAll = false;             // prFetchAll
  bool FKeepFetchAll = false;         // prKeepFetchAll
  bool FLongStrings = true;           // prLongStrings
  bool FInlineStrings = true;         // prInlineStrings
  bool FExtendedFieldsInfo = false;   // prExtendedFieldsInfo
  bool FRequestFieldsInfo = false;    // prRequestFieldsInfo
  TFieldOrigins FFieldOrigins = foNone;
  bool FReadOnly = false;             // prReadOnly
  bool FRefreshWithQuery = false;     // prRefreshWithQuery
  bool FSetFieldsReadOnly = false;    // prSetFieldsReadOnly
  std::string FUpdateKeyFields;       // prUpdateKeyFields
  std::string FUpdatingTable;         // prUpdatingTable
  std::string FKeyFields;             // prKeyFields
  bool FSmartFetchOnDemand = true;    // prSmartFetchOnDemand
  bool FFieldStateBits = false;       // prFieldStateBits
};
