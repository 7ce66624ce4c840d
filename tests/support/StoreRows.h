// Test helpers: the rows of a record store as texts, read through the
// metadata record accessor, and its field names.
#pragma once

#include <string>
#include <vector>

#include "dataaccess/CRMetaData.h"

using TTextRows = std::vector<std::vector<std::string>>;
using TFieldNames = std::vector<std::string>;

// Every row from the store's current position on, each field as text
// ("<null>" for null).
inline TTextRows StoreRows(TData* Data) {
  TTextRows out;
  TDataHelper helper(Data);
  helper.AllocBuffer();
  while (helper.NextRecord()) {
    std::vector<std::string> row;
    for (int i = 1; i <= Data->Fields->Count(); ++i) {
      const Variant v = helper.GetFieldValue(i);
      row.push_back(v.IsNull() ? "<null>" : v.AsString());
    }
    out.push_back(row);
  }
  return out;
}

inline TFieldNames StoreFieldNames(TData* Data) {
  TFieldNames out;
  for (int i = 0; i < Data->Fields->Count(); ++i) out.push_back(Data->Fields->GetItem(i)->Name);
  return out;
}
