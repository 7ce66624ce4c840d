// The metadata base: requests are refused until a provider answers them.
#include "dataaccess/CRMetaData.h"

#include "foundation/DAConsts.h"
#include "runtime/Exceptions.h"

TData* TCRMetaData::GetMetaData(TCRConnection*, TCRTransaction*, const std::string&,
                                TStringList*) {
  throw Exception(SOperationNotSupported);
}
