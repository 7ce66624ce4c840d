// The InterBase module's classes.
#include "python/Python_InterBaseModule.h"

#include "interbase/IBCError.h"
#include "python/Python_Connection.h"
#include "python/Python_InterBaseCursor.h"
#include "recorddata/DataTypeCodes.h"

// The base exceptions come first; the && stops a failed base set from adding OperationalError, and
// a null from AddException makes the whole answer false.
bool TPythonInterBaseErrorType::CreateExceptions() {
  return TPythonErrorType::CreateExceptions() &&
         AddException(GetPrefix() + "OperationalError", "OperationalError",
                      PythonDocs(pdOperationalError)) != nullptr;
}

// Only EIBCError and its subclasses count as server errors; any other std::exception answers
// false.
bool TPythonInterBaseErrorType::IsServerError(const std::exception& Error) const {
  return dynamic_cast<const EIBCError*>(&Error) != nullptr;
}

// Binary values become dtBytes with subtype 0 instead of the base's dtBlob; every other kind,
// including the base's text split at 65535, is left to the base.
uint16_t TPythonInterBaseCustomModule::GetParamDataType(TPythonType Kind, int Length,
                                                        uint16_t& SubType) const {
  if (Kind == ptBinary) {
    SubType = 0;
    return dtBytes;
  }
  return TPythonModule::GetParamDataType(Kind, Length, SubType);
}

// These four codes are answered before the base's ranges and cases are consulted, so they win over
// whatever the base would give; the blob code yields ptBytes, not ptBinary.
TPythonType TPythonInterBaseCustomModule::GetPythonKindOfDataType(uint16_t DataType,
                                                                  uint16_t SubType) const {
  switch (DataType) {
    case 409: return ptDate;      // Date
    case 410: return ptTime;      // Time
    case 411: return ptDateTime;  // TimeStamp
    case 416: return ptBytes;     // Blob
    default: return TPythonModule::GetPythonKindOfDataType(DataType, SubType);
  }
}

// A listed family's codes replace Codes whole; any other family (ROWID, the specific one) falls to
// the base, which clears Codes, so its type object gets no codes.
void TPythonInterBaseCustomModule::GetDbTypeCodes(TPythonDbTypeArray& Codes,
                                                  TPythonDbType Family) const {
  switch (Family) {
    case pdString: Codes = {412, 413, 417}; break;
    case pdBinary: Codes = {414, 415, 416}; break;
    case pdNumber: Codes = {401, 402, 403, 404, 405, 406, 407, 408}; break;
    case pdDateTime: Codes = {411, 409, 410}; break;
    default: TPythonModule::GetDbTypeCodes(Codes, Family); break;
  }
}

std::unique_ptr<TPythonModule> TPythonInterBaseCustomModuleType::CreateModule() const {
  return std::make_unique<TPythonInterBaseCustomModule>();
}

// A function-local static: made once, and the reference stays valid for the life of the process.
const TPythonModuleInfo& TPythonInterBaseCustomModuleType::GetModuleInfoClass() const {
  static const TPythonInterBaseModuleInfo info;
  return info;
}

static std::unique_ptr<TPythonObjectType> CreateInterBaseErrorType(TPythonModuleType* Owner) {
  return std::make_unique<TPythonInterBaseErrorType>(Owner);
}

// Build calls each hook with the module type as owner, filling its slot.
TPythonObjectTypeClass TPythonInterBaseCustomModuleType::GetErrorTypeClass() const {
  return &CreateInterBaseErrorType;
}

TPythonObjectTypeClass TPythonInterBaseCustomModuleType::GetConnectionTypeClass() const {
  return &CreateInterBaseConnectionType;
}

TPythonObjectTypeClass TPythonInterBaseCustomModuleType::GetCursorTypeClass() const {
  return &CreateInterBaseCursorType;
}

std::unique_ptr<TPythonModule> TPythonInterBaseModuleType::CreateModule() const {
  return std::make_unique<TPythonInterBaseModule>();
}

void PythonInterBaseInit() { SetInterBaseDocs(); }
