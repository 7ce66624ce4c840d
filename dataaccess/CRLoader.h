// The base of bulk loaders: target table, connection and transaction, and
// the loader's property ids. Loading itself is a provider's: the base
// refuses it with "Operation is not supported by the database".
#pragma once

#include <cstdint>
#include <string>

#include "runtime/Object.h"
#include "runtime/Variant.h"

class TCRConnection;
class TCRTransaction;

class TCRLoader : public TObject {
  IB_OBJECT_CLASS(TCRLoader, TObject)

public:
  TCRLoader() = default;
  ~TCRLoader() override = default;
  TCRLoader(const TCRLoader&) = delete;
  TCRLoader& operator=(const TCRLoader&) = delete;

  virtual void SetConnection(TCRConnection* Value) { Connection = Value; }
  virtual void SetTransaction(TCRTransaction* Value) { Transaction = Value; }
  // prQuoteNames and prLoaderResetParams; any other id raises.
  virtual bool SetProp(int32_t Prop, const Variant& Value);
  virtual bool GetProp(int32_t Prop, Variant& Value);
  virtual void Prepare();
  // Value for column ColumnIndex of the 1-based row Row.
  virtual void PutColumnData(int32_t ColumnIndex, int32_t Row, const Variant& Value);
  virtual void DoLoad();
  virtual void Finish();

  TCRConnection* Connection = nullptr;    // not owned
  TCRTransaction* Transaction = nullptr;  // not owned
  std::string TableName;
  bool QuoteNames = false;
  bool ResetParams = true;
};
