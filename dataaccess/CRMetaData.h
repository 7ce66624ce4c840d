// The base of metadata queries: a request by kind and restrictions answered
// with an in-memory table. Answering is a provider's: the base refuses with
// "Operation is not supported by the database".
#pragma once

#include <string>

#include "recorddata/MemData.h"
#include "runtime/Classes.h"
#include "runtime/Object.h"

class TCRConnection;
class TCRTransaction;

class TCRMetaData : public TObject {
  IB_OBJECT_CLASS(TCRMetaData, TObject)

public:
  TCRMetaData() = default;
  ~TCRMetaData() override = default;
  TCRMetaData(const TCRMetaData&) = delete;
  TCRMetaData& operator=(const TCRMetaData&) = delete;

  // The result table, owned by the metadata object.
  virtual TData* GetMetaData(TCRConnection* Connection, TCRTransaction* Transaction,
                             const std::string& Kind, TStringList* Restrictions);
};
