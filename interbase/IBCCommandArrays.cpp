// Array parameters of the command: binding an array by its id, storing a
// cached array as a new server array before execution, and the array value
// of an output.
#include <cstring>

#include "interbase/IBCArray.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCSQLDA.h"

void* TGDSCommand::BindArrayParam(TCustomIBCArray& Array, bool Input, TSQLVARAccessor& Var) {
  if (Input) {
    Array.SetConnection(FGDSConnection);
    Array.SetTransaction(FGDSTransaction);
  }
  Var.SetSqlScale(int16_t(Array.GetItemScale()));
  return Array.ArrayIDCell();
}

void TGDSCommand::WriteArrayParam(TSharedObject* Array, bool Store) {
  auto* array = dynamic_cast<TCustomIBCArray*>(Array);
  if (array && Store && array->HasItems()) array->WriteArray();
}

TCustomIBCArray* TGDSCommand::ReadArrayParam(const uint8_t* Id, TSQLVARAccessor& Var) {
  TSharedRef<TCustomIBCArray> array(new TCustomIBCArray(FGDSConnection, FGDSTransaction));
  int64_t id = 0;
  std::memcpy(&id, Id, sizeof id);
  array->SetArrayID(id);
  // The value's descriptor is looked up by the column the output comes
  // from; without one (an expression) the value keeps only its id.
  const std::string table = Var.RelName();
  const std::string column = Var.SqlName();
  if (!table.empty() && !column.empty()) {
    array->SetTableName(table);
    array->SetColumnName(column);
    array->SetCached(CacheArrays);  // reads a stored array whole
  }
  return array.Release();
}
