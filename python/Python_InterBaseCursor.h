// The InterBase cursor: record sets on the connection's default transaction,
// blob parameters kept blobs, and the cursor type with "callproc".
#pragma once

#include <memory>
#include <vector>

#include "python/Python_Cursor.h"

class TCRTransaction;
class TPythonModuleType;

class TPythonInterBaseCursor : public TPythonCursor {
  IB_OBJECT_CLASS(TPythonInterBaseCursor, TPythonCursor)

public:
  TCRRecordSetClass GetRecordSetClass() const override;
  void CreateRecordSet() override;
  // A str, bytes or Binary value for a BLOB parameter is written whole as a
  // blob, whatever its length, never cut to a text or byte slot.
  uint16_t ChooseParamDataType(TParamDesc& Param, TPythonType Kind, uint16_t DataType) override;
  size_t DescribedTextRoom(TParamDesc& Param) override;
  void CheckTextRoom(TParamDesc& Param, std::string_view Bytes, size_t Length) override;
  // An 8-bit server blob takes the loan; WriteBlob sends the bytes from
  // where they lie.
  TSharedObject* LendBlobContent(TParamDesc& Param, int32_t Index,
                                 std::string_view Bytes) override;
  void EndBlobLoan(TSharedObject& Blob) noexcept override;
  TPythonTextCodec ConnectionTextCodec() const override;
  // On a connection of set NONE, the codec of the character set the field
  // or parameter was described in (a text BLOB's own set).
  const TPythonTextCodec& FieldTextCodec(TFieldDesc& Field) const override;
  const TPythonTextCodec& ParamTextCodec(TParamDesc& Param) const override;
  void ForgetStatementAnswers() noexcept override;
  int32_t ParamTypeCode(TParamDesc& Param) override;

  // The connection's default transaction while the cursor is bound: the
  // connection owns it, the cursor keeps no pointer of its own.
  TCRTransaction* Transaction() const noexcept;

private:
  // Binds Target to the default transaction, started when inactive, and
  // lets its command describe the parameters from the server.
  void AttachToTransaction(TCRRecordSet& Target);
  // ColumnTextCodec's answer for a value described in the set of that id
  // (-1: described by no InterBase descriptor), FixedTextCodec's for a
  // CHAR (Fixed): it follows from the id, the kind and the connection's
  // codec alone, so it is asked once per set and kind while the statement
  // is kept (ForgetStatementAnswers forgets it with the statement), not at
  // every execution for every value.
  const TPythonTextCodec& SetTextCodec(int32_t CharsetId, bool Fixed) const;
  // For each kind (any, CHAR), one slot per set of the table, one for every
  // other id and one for no descriptor; made once, so that a reference
  // handed out holds for as long as the cursor.
  struct TSetCodec {
    bool Asked = false;
    TPythonTextCodec Codec;
  };
  mutable std::vector<TSetCodec> setCodecs_;
};

class TPythonInterBaseCursorType : public TPythonCursorType {
  IB_OBJECT_CLASS(TPythonInterBaseCursorType, TPythonCursorType)

public:
  using TPythonCursorType::TPythonCursorType;
  TPythonObject* CreateObject() override { return new TPythonInterBaseCursor(); }
  bool InitType(PyObject* Argument) override;
};

std::unique_ptr<TPythonObjectType> CreateInterBaseCursorType(TPythonModuleType* Owner);
