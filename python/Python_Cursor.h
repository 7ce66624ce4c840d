// The "cursor" type: the native cursor (its record set, state and
// counters; running a statement, binding its rows' values and reading its
// result, each in a file of its own) and the cursor's type class.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/CRConnection.h"
#include "dataaccess/CRRecordSet.h"
#include "python/Python_Classes.h"
#include "python/Python_Connection.h"
#include "python/Python_TextCodec.h"

enum TPythonCursorState : uint8_t {
  psNew, psPrepared, psParamsSet, psExecuted, psFetching, psFetched, psClosing, psClosed,
};
// The state as the representation shows it.
const char* PythonCursorStateText(TPythonCursorState State) noexcept;

enum TPythonCursorRowType : uint8_t { rtTuple, rtList, rtDict, rtObject };
enum TPythonCursorScrollMode : uint8_t { smRelative, smAbsolute };
enum TPythonCursorFetchMode : uint8_t { fmOne, fmMany, fmAll };

// The Python instance of a cursor: Extra holds the description.
struct TPythonCursorInstance {
  TPythonInstance Base;
  // A reference of its own from the initialisation until the cursor is
  // closed or released: the connection lives while a cursor may use it. The
  // connection keeps no reference to its cursors; a cycle that runs through
  // Python code's own references (a connection subclass keeping its cursor)
  // is freed by the collector, which sees this reference.
  PyObject* Connection;
  int ArraySize;
  int Closed;
};

class TPythonCursor;
struct TDescriptionValues;
class TPythonCursorBinding;

// A cursor's row count: one value, unknown (a result set's rows, counted
// when asked), pending (the command keeps the count of the statement that
// ran until it is read) or known (n, -1 when there is none). Each event has
// its one writer.
class TPythonRowCount {
public:
  enum TState : uint8_t { rcKnown, rcPending, rcUnknown };
  // A statement starts, or failed: no count.
  void Start() noexcept { Set(rcKnown, -1); }
  // The statement ran and changed Rows rows.
  void Ran(int32_t Rows) noexcept { Set(rcKnown, Rows); }
  // The statement ran; its command keeps the count until it is read.
  void Pend() noexcept { Set(rcPending, -1); }
  // The statement opened a result set: its rows are counted when asked.
  void Opened() noexcept { Set(rcUnknown, -1); }
  // A pending or unknown count read: Rows from now on.
  void Found(int32_t Rows) noexcept { Set(rcKnown, Rows); }
  TState State() const noexcept { return state_; }
  // The count when known, else -1.
  int32_t Value() const noexcept { return state_ == rcKnown ? value_ : -1; }

private:
  void Set(TState State, int32_t Value) noexcept {
    state_ = State;
    value_ = Value;
  }
  TState state_ = rcKnown;
  int32_t value_ = -1;
};

// The native cursor. Its members come in the order of the files that hold
// them: its life and typecasts, running a statement and the values it hands
// back, binding its parameters (the binding object it owns), a value as a
// Python object, reading the result.
class TPythonCursor : public TPythonCustomCursor {
  IB_OBJECT_CLASS(TPythonCursor, TPythonCustomCursor)

public:
  // ---- life: creation, binding, close, state (python/Python_Cursor.cpp) ----
  TPythonCursor();
  // Closes first when the record set still exists; errors are lost.
  ~TPythonCursor() override;
  // The Python objects the cursor holds between its calls: the description,
  // the kept description, the rows fetched and returned, the last
  // statement's text, each parameter's last str (the binding's) and the
  // error handler. Cleared, the cursor holds none (it is closed before: the
  // cursor type's clear closes it).
  int Traverse(visitproc visit, void* arg) override;
  void ClearReferences() noexcept override;
  virtual TCRRecordSetClass GetRecordSetClass() const;
  virtual void CreateRecordSet();
  virtual void InitRecordSetProps();
  // Binds the cursor to Connection whole, or raises and leaves it unbound,
  // holding nothing of the connection.
  void Bind(TPythonConnection* Connection, const std::string& Name);
  void Close() override;
  void LetGoInherited() noexcept override;
  // The connection is another process's (TPythonConnection::Inherited).
  bool Inherited() const noexcept;
  void ReleaseStatement() override;
  void ReleaseKeptStatement() override;
  // The command's answer: whether its statement is prepared on the server.
  bool StatementPrepared() const;
  // State as the representation shows it: a statement set and prepared whose
  // server statement went (a commit, a rollback) shows as new.
  TPythonCursorState ShownState() const;
  virtual bool SupportsObjectRows() const { return false; }
  // False for a text that names no row type; RowType stays.
  virtual bool SetRowType(const std::string& Text);
  // A new reference; None here.
  virtual PyObject* GetLastRowId();
  // The codec of the connection's text; UTF-8 here.
  virtual TPythonTextCodec ConnectionTextCodec() const { return {}; }
  // The codec of a column's or a parameter's text values, taken from the
  // connection's codec of the running execution: that codec itself here.
  // The reference holds for as long as the cursor.
  virtual const TPythonTextCodec& FieldTextCodec(TFieldDesc&) const { return textCodec_; }
  virtual const TPythonTextCodec& ParamTextCodec(TParamDesc&) const { return textCodec_; }
  // Forgets what the cursor kept of its prepared statement besides the
  // statement itself (a provider's answers about its columns): called when
  // the statement goes, or is prepared for another text or definitions.
  virtual void ForgetStatementAnswers() noexcept;
  // A name the server gave (column, parameter) as UTF-8 text: names are in
  // the connection's set.
  std::string NameText(const std::string& Name) const { return ServerTextUTF8(textCodec_, Name); }
  // The codec of the connection's text for the running execution.
  const TPythonTextCodec& TextCodec() const noexcept { return textCodec_; }
  // The bytes of a statement's text (a str) in the connection's set, as
  // sent (trimmed; a text holding a null character is refused): the last
  // statement's text again (that str, or an equal one) takes the bytes it
  // was encoded in, so a statement's text is encoded once, as a str's own
  // UTF-8 is, and its bytes are the buffer the command keeps; Where names it
  // in a refusal.
  TSharedText StatementText(PyObject* Text, const char* Where);
  // The same for a statement's text given as bytes (sent as they are): the
  // last statement's bytes again take that buffer.
  TSharedText StatementBytes(PyObject* Bytes, const char* Where);

  TPythonConnection* Connection() const noexcept { return connection_; }
  TCRRecordSet* RecordSet() const noexcept { return recordSet_.get(); }
  TPythonSequence* Description() const noexcept { return description_.get(); }
  const std::string& SQL() const noexcept { return sql_.Str(); }
  const std::string& Name() const noexcept { return name_; }

  TPythonCursorState State = psNew;
  // Set once Bind succeeded: a cursor is bound only once, and one never bound
  // answers every method "not initialized".
  bool IsBound = false;

  // ---- typecasts on this cursor's record set (python/Python_Cursor.cpp) ----
  void AddTypeCast(uint16_t DbType, uint16_t DataType, int32_t Length) override;
  void AddTypeCast(const char* Name, uint16_t DataType, int32_t Length) override;
  TPythonTextCodec TypeCastNameCodec() const override { return ConnectionTextCodec(); }
  TCRMapRules* TypeCastRules() const override {
    return recordSet_ ? recordSet_->GetMapRules() : nullptr;
  }
  void ClearTypeCast() override;
  void DetachMapRules(const TCollection& Rules) noexcept override;

  // ---- running a statement (python/Python_CursorExecute.cpp) ----
  // Prepares when the text is new or the statement returns rows, runs it
  // with Params (a parameter row, or a sequence of rows with Many; null for
  // none) and fetches its rows. The statement runs inside the connection's
  // default transaction; in autocommit mode its work is committed last, or
  // taken back when any step fails. Answers the values of a procedure's
  // parameters (a new reference: a tuple, or None), else null.
  PyObject* ExecuteOperation(const TSharedText& Text, bool IsProcedure, PyObject* Params,
                             bool Many);
  // Sets Text and prepares it, unless the command holds a statement prepared
  // for it that opens no result set.
  void Prepare(const TSharedText& Text);
  void SetSQL(const TSharedText& Text);
  virtual void SetRecordSetSQL();
  // The SQL text of a call of the named procedure.
  virtual std::string CreateProcCall(const std::string& Name);
  // Whether the cursor has rows to hand out: its statement's result set, or
  // the row a RETURNING clause or a procedure's outputs gave.
  bool ReturnsRows();
  // The command's record of what the statement is (a blank one without a
  // command).
  const TStatementKind& StatementKind() const;
  // Whether the statement, by its kind, opens a result set (a select, a
  // cursor, a selectable procedure). Such a statement is closed and
  // prepared again at every execution; any other one keeps its prepared
  // statement, also when it hands values back in its output message.
  bool StatementReturnsRows() const { return StatementKind().OpensCursor; }
  // Runs the statement with the values the binding holds.
  void Execute();
  void CommitAfterExecute();
  // After a COMMIT or ROLLBACK run as a statement: when it ended the
  // transaction (not a retaining form, Retains), the connection's cursors
  // and transaction follow as after the connection's own commit or rollback.
  void FollowTransactionStatement(TStatementKind::TTransactionEnd Ends, bool Retains);
  // Refuses, before anything runs, a statement that ends or marks the
  // transaction in executemany (Many); raises the Python error.
  void CheckTransactionControl(bool Many);
  // In autocommit mode, takes back the work of a statement that failed.
  void UndoAutocommitWork() noexcept;

  // -1 from the start of each execute, executemany or callproc until its
  // statement has run and told its count; a single INSERT, UPDATE or
  // DELETE leaves it pending with the command (TakePendingRowCount).
  TPythonRowCount RowCount;

  // ---- values a statement hands back (python/Python_CursorExecute.cpp) ----
  // The values of the procedure call's parameters: a tuple of the inputs as
  // given and the outputs, or None.
  PyObject* GetOutParams();
  // A parameter value as a Python object, read as a fetched column of that
  // name would be; None for null.
  PyObject* GetParamValueObject(TParamDesc& Param, const std::string& Name);
  // What a returned value is read as: the column it stands for.
  struct TReturnedValue {
    const std::string& Name;
    int32_t DBType;     // the database type code, 0 when unknown
    uint16_t DataType;  // the parameter's own data type
    uint16_t SubType;
    int32_t Size;       // its declared size
    const TPythonTextCodec& Codec;  // of its text
  };
  // After a statement without a result set whose RETURNING clause gave
  // output values: those values as the statement's one row, with a
  // description; nothing for a statement that touched no row.
  void TakeReturnedRow(int32_t Affected);
  // The database type code a parameter's description shows; 0 here.
  virtual int32_t ParamTypeCode(TParamDesc& Param);

  // ---- binding the parameters (python/Python_CursorBinding*.cpp) ----
  // The declarations, the values of each row and the room they are written
  // from, for the statement the cursor runs.
  TPythonCursorBinding& Binding() const noexcept { return *binding_; }
  // The data type a value of Kind is written in for Param when the value
  // itself would take DataType; a provider keeps blob parameters blobs.
  virtual uint16_t ChooseParamDataType(TParamDesc&, TPythonType, uint16_t DataType) {
    return DataType;
  }
  // The bytes a str may take for Param where the server described its room
  // (a CHAR or VARCHAR); 0 where none is described. A fact of the prepared
  // statement: the binding asks it once per prepare.
  virtual size_t DescribedTextRoom(TParamDesc&) { return 0; }
  // Refuses, as the provider's writer would, a text of Length bytes for
  // Param beyond its described room: Bytes where they are made (a text all
  // of whose bytes beyond the room are the set's pad is taken), else empty
  // for a text whose last byte is no pad.
  virtual void CheckTextRoom(TParamDesc&, std::string_view /*Bytes*/, size_t /*Length*/) {}
  // Lends Bytes to the blob that is Param's value at Index as its content,
  // from where they lie, until EndBlobLoan: the caller keeps them alive and
  // unchanged until then. Answers that blob, or null where it takes no loan
  // (the bytes are then written into it).
  virtual TSharedObject* LendBlobContent(TParamDesc&, int32_t, std::string_view) {
    return nullptr;
  }
  // The blob LendBlobContent answered lets go of what was lent to it.
  virtual void EndBlobLoan(TSharedObject&) noexcept {}

  // ---- a value as a Python object (python/Python_CursorValues.cpp) ----
  // A field value as a new Python object, read at Value in the data type's
  // native form (dates, times and date-times as the record store hands them
  // out converted); null with the interpreter's error set when a Python
  // constructor or decoder refused it. A kind and data type without a
  // conversion raise. Text is read in Codec's set (null: the connection's).
  virtual PyObject* GetFieldValue(const void* Value, TPythonType Kind, uint16_t DataType,
                                  uint16_t SubType, int32_t Length,
                                  const TPythonTextCodec* Codec = nullptr);
  virtual PyObject* MakeString(const void* Value, int32_t Length, const TPythonTextCodec& Codec);
  virtual PyObject* MakeMemoString(const void* Value, const TPythonTextCodec& Codec);
  // The value (in the record form of DataType, Length bytes) as a fetched
  // column of its name and type becomes, typecasts included. A date or
  // time (DataType dtDate, dtTime or dtDateTime) comes as its time stamp
  // at Value and its date-time at Moment.
  PyObject* ReadReturnedValue(const TReturnedValue& Column, const void* Value, uint16_t DataType,
                              int32_t Length, const double* Moment = nullptr);

  // ---- reading the result (python/Python_CursorFetch.cpp) ----
  // Hands out the next row (fmOne), Count rows (fmMany) or the rest (fmAll)
  // into the fetch result. A row that cannot be built leaves no result and
  // the position and RowNumber as they were before the call; the
  // interpreter's error is then set, or the native error raised.
  void FetchRows(TPythonCursorFetchMode Mode, int32_t Count);
  // The last fetch's result handed over (a row, or a list of rows), or a
  // new reference to None: the cursor keeps no hold on what it gave.
  PyObject* GetFetchResult();
  // False, the position unchanged, for a target outside the rows.
  bool ScrollTo(int32_t Value, TPythonCursorScrollMode Mode);
  // RowNumber once the cursor has executed, else 0.
  int32_t GetRowNumber() const noexcept;
  // Builds Description from the record set's visible fields, one
  // description instance each (FillDescription), and counts them.
  virtual void BuildDescription();
  virtual void FillDescription(TFieldDesc& Field, TDescriptionValues& Values);
  // The row count, read (a pending one) or counted (a result's) when it
  // is not known yet.
  int32_t CalcRowCount();
  // Asks the command for the count it kept pending; -1 when the statement
  // can no longer tell it.
  int32_t TakePendingRowCount();

  TPythonCursorRowType RowType = rtTuple;
  int32_t FieldCount = 0;
  int32_t RowNumber = 0;

protected:
  // ---- life (python/Python_Cursor.cpp) ----
  // Frees the SQL generator and the record sets.
  void ReleaseParts() noexcept;
  // The end of a close: the parts freed, the results and sizes forgotten,
  // the state closed.
  void ForgetState() noexcept;
  // A record set of GetRecordSetClass on the connection.
  std::unique_ptr<TCRRecordSet> NewRecordSet() const;
  TPythonConnection* connection_ = nullptr;
  std::string name_;
  // Room a fetch's fields are converted into.
  std::vector<uint8_t> valueBuffer_;
  // The last statement's text given as a str (none when it came as bytes),
  // and its bytes (StatementText, StatementBytes), the buffer the command
  // is given.
  TPyRef statementText_;
  TSharedText statementBytes_;
  // Bytes of a statement's text (or a procedure's name) as sent: refused
  // when they hold a null character, which the client would read as their
  // end; trimmed in place.
  TSharedText SentText(std::string Bytes, const char* Where);

  // ---- running a statement (python/Python_CursorExecute.cpp) ----
  // The savepoint name around rows run one by one.
  std::string RowsSavepointName() const;
  TParamDescs& CommandParams() const;
  // The text last handed to the command. Whether a statement is prepared for
  // it is the command's answer alone (StatementPrepared).
  TSharedText sql_;
  // The codec of the statement's text values, taken at each execution.
  TPythonTextCodec textCodec_;
  // Whether the statement running is a procedure call (whose values are
  // handed back, not taken as a RETURNING row).
  bool procedureCall_ = false;

  // ---- values a statement hands back (python/Python_CursorExecute.cpp) ----
  // What a description was made from, per column: the last description
  // BuildDescription made is matched against it, and kept while its columns
  // read the same.
  struct TDescribedField {
    std::string Name;
    int TypeCode;
    uint16_t DataType;
    int32_t Length;
    int32_t Scale;
    int32_t Size;
    bool Required;
    bool operator==(const TDescribedField& Other) const;
  };
  // The statement's output parameters, in order.
  std::vector<TParamDesc*> OutputParams() const;
  // Whether this execution's road hands the values of the statement's
  // output message back by name: execute (a RETURNING row, EXECUTE
  // PROCEDURE's row), and callproc while a typecast names a column.
  bool NamesReturnedValues() const;
  // The names of the prepared statement's Outputs values as a SELECT of the
  // same list names its columns (renamed where repeated): the record set's
  // fields describe the output message on the first call for the statement.
  const std::vector<std::string>& ReturnedColumns(size_t Outputs);
  // Whether description_ is the returned row's of the prepared statement,
  // for Outputs values, with every item whole.
  bool ReturnedDescriptionFits(size_t Outputs) const;
  // Names and describes the Outputs values of the prepared statement's
  // output message as a SELECT of the same list has its columns.
  void DescribeReturnedRow(size_t Outputs);
  // The rows the execution's output message gave (a RETURNING clause's, a
  // procedure call's: a list of tuples); fetched in place of the record
  // set's rows.
  TPyRef returnedRows_;
  // Per output value of the prepared statement, its column's name as the
  // server gave it (renamed where repeated), which its typecast goes by on
  // every road, and (a tuple of str) that name as the description and a
  // dictionary row show it, made once for the statement.
  std::vector<std::string> returnedColumns_;
  TPyRef returnedKeys_;

  // ---- binding the parameters (python/Python_CursorBinding*.cpp) ----
  std::unique_ptr<TPythonCursorBinding> binding_;

  // ---- a value as a Python object (python/Python_CursorValues.cpp) ----
  // The value objects of blobs: None for a null blob.
  PyObject* MakeBlobBytes(const void* Value);
  PyObject* MakeBlobBinary(const void* Value);
  PyObject* MakeWideString(const void* Value, int32_t Length);
  PyObject* MakeWideMemoString(const void* Value);
  PyObject* MakeBytes(const void* Value, int32_t Length);
  PyObject* MakeBinary(const void* Value, int32_t Length);

  // ---- reading the result (python/Python_CursorFetch.cpp) ----
  void AppendRow(PyObject* Row);
  void FetchReturnedRows(TPythonCursorFetchMode Mode, int32_t Count);
  // The rows one fetch hands out, whichever rows it reads.
  class TRowHandOut;
  std::unique_ptr<TPythonSequence> description_;
  // The last description BuildDescription made (a tuple of description
  // instances) and, per visible field, what FillDescription read for it: a
  // statement prepared again whose fields read the same gets the same tuple
  // instead of a new one.
  TDescribedField DescribedField(TFieldDesc& Field) const;
  bool KeptDescriptionFits(TFieldDescs& Fields) const;
  TPyRef keptDescription_;
  std::vector<TDescribedField> keptDescribed_;
  // The last fetch's row (fetchone) or list of rows, as it was handed out.
  TPyRef fetchResult_;
  // The column plan of the result, kept for its next fetch; made again for
  // another result, keeping the dictionary keys whose names are unchanged.
  struct TFetchPlan;
  struct TFetchPlanRelease {
    void operator()(TFetchPlan* Plan) const noexcept;
  };
  std::unique_ptr<TFetchPlan, TFetchPlanRelease> fetchPlan_;
  // Moves on whenever the result's columns may read differently (a new
  // statement or execution, a typecast added or taken away): the kept fetch
  // plan is then made again.
  uint32_t resultEpoch_ = 0;

  // The record set and its command (the cursor's life): declared last, so
  // that it goes first when the cursor is freed.
  std::unique_ptr<TCRRecordSet> recordSet_;
};

// The type class of "cursor"; its objects are of the class CreateObject
// makes.
class TPythonCursorType : public TPythonObjectType {
  IB_OBJECT_CLASS(TPythonCursorType, TPythonObjectType)

public:
  using TPythonObjectType::TPythonObjectType;
  TPythonObject* CreateObject() override;
  bool InitType(PyObject* Argument) override;
};

// The native cursor of a cursor instance; null when there is none.
TPythonCursor* NativeCursor(PyObject* Instance) noexcept;

// The state guard of every method: false with the error raised through the
// cursor's handler ("the cursor already closed", "cannot fetch from a cursor
// which is not executed yet", ...).
bool CheckCursorState(TPythonCursor* Cursor, TPythonCursorState Wanted);
// False with InheritedConnectionText raised as InterfaceError when the
// cursor's connection is another process's; the state guard tests it too.
bool CheckOwnCursor(TPythonCursor& Cursor);
// The cursor of Self in a state Wanted allows (CheckCursorState), in its
// connection's turn (TPythonCallScope::Enter), or null with the refusal
// raised. A call that waited for its turn checks the state again: the calls
// before it may have closed the cursor or its connection.
TPythonCursor* EnterCursorCall(TPythonCallScope& Call, PyObject* Self, TPythonCursorState Wanted);
// Adds fetchone, fetchmany, fetchall, next, scroll, "rownumber" and the
// iteration slot (python/Python_CursorFetch.cpp).
void AddFetchMethods(TPythonObjectType& Type);

// Adds "callproc", which only cursor types of a provider with procedures have.
void AddCallProcMethod(TPythonObjectType& Type);
