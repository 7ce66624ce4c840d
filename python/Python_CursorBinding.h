// The binding of a cursor's statement parameters: what "setinputsizes"
// declared, the values each row gives (read from sequences and
// dictionaries), what each parameter takes, and the room the values' bytes
// are written from. The cursor owns one binding for its life.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/CRProps.h"
#include "recorddata/SharedObjects.h"
#include "python/PythonUtils.h"
#include "python/Python_TextCodec.h"
#include "python/Python_Types.h"

class TParamDesc;
class TParamDescs;
class TPythonCursor;
class TPythonSequence;
class Variant;

// One Python value bound to a parameter in one row (executemany's rows from
// an iterable are taken as they are drawn: DrawRows). The value is held (a
// reference of its own) until the execution ends: values drawn from a
// generator, an iterator or an array.array live nowhere else. A str is
// encoded once, in its parameter's set, as its parameter is written: those
// bytes decide how it travels and are the bytes written. A Binary's bytes
// are the bytes object it held when its row was read.
struct TPythonValueInfo {
  TPyRef Value;  // null when the row gave no value
  TPythonType Kind = ptUnknown;
  // Bytes of a str (once encoded), bytes or Binary value; 0 otherwise.
  int64_t Length = 0;
  // A str's bytes in its parameter's set: its own characters (ASCII in
  // UTF-8), or its UTF-8 in the binding's room (Encoded null), else those
  // of the bytes object Encoded. A Binary's bytes object is in Encoded from
  // its row's reading until it is written (or its loan to a blob ends): the
  // Binary can be given others meanwhile.
  const char* Text = nullptr;
  TPyRef Encoded;
  // The value's bytes are lent to its parameter's blob (where they lie: the
  // str's own characters, the room, Encoded, the bytes object), and kept
  // until the loans end (EndLoans).
  bool Lent = false;
  // The str's bytes are let go (once written, or the value replaced).
  void DropEncoded() {
    Text = nullptr;
    Encoded.Reset();
    Lent = false;
  }
};

// What "setinputsizes" declared for one parameter: a kind (ptUnknown for
// nothing) and the data type of a specific type. A size declares text; its
// number decides nothing.
struct TParamDeclaration {
  TPythonType Kind = ptUnknown;
  uint16_t DataType = 0;  // dtUnknown
};

// Bytes a parameter's texts are written in, taken anew only when a text
// needs more than it holds (what it held is then lost).
class TBindingRoom {
public:
  // At least Size bytes.
  char* Take(size_t Size);
  char* Data() const noexcept { return data_.get(); }
  size_t Size() const noexcept { return size_; }
  void Release() noexcept {
    data_.reset();
    size_ = 0;
  }

private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
};

// One parameter: the declaration it keeps in an execution (none where a
// value is not of the declared kind), its value in every row, and the room
// its texts' UTF-8 is written in, kept from one execution to the next with
// the last single str written there (a reference: its characters are not
// copied), so that the same text again takes its bytes.
struct TPythonParamInfo {
  TParamDeclaration Declared;
  std::vector<TPythonValueInfo> Values;
  TBindingRoom Texts;
  TPyRef LastText;       // an exact str whose UTF-8 Texts begins with
  size_t LastCount = 0;  // its bytes
  // What the room and the last str hold.
  size_t Held() const noexcept;
};

class TPythonCursorBinding {
public:
  explicit TPythonCursorBinding(TPythonCursor& Cursor) noexcept : cursor_(Cursor) {}
  TPythonCursorBinding(const TPythonCursorBinding&) = delete;
  TPythonCursorBinding& operator=(const TPythonCursorBinding&) = delete;

  // What the binding keeps between executions, in total: its rooms, the
  // last str of each parameter and the values the command's parameters hold
  // (their text, bytes and blobs). An execution that needed more gives the
  // rest back as it ends.
  static constexpr size_t KeptRoom = size_t(4) << 20;

  // ---- declarations (python/Python_CursorBinding.cpp) ----
  // Keeps what each item of Sizes declares (null or empty: nothing); an
  // item that is not an int of 0 or more, a Python type a parameter can
  // take, a DB API type object or None is refused, and the declarations
  // stay as they were.
  void SetInputSizes(PyObject* Sizes);
  // The declaration of the parameter at Index: nothing beyond those kept.
  TParamDeclaration Declaration(size_t Index) const noexcept;

  // ---- a statement (python/Python_CursorBinding.cpp) ----
  // Forgets what was asked of the statement's parameters (their codecs and
  // rooms): called when the statement goes, or is prepared again.
  void ForgetStatement() noexcept { codecs_.clear(); }

  // ---- an execution ----
  // executemany's rows, drawn before its call takes the connection's turn,
  // so that the code giving them (a generator, a cursor of the connection,
  // the executing cursor's own result) can call on the connection: a list
  // or tuple of rows as it is; any other iterable, a mapping aside, drained
  // into a list, each row taken as it is drawn, before the iterable's code
  // runs again (a list row as a tuple of its items, a dict or other mapping
  // as a dict of its entries, any other iterable row as its items, a
  // Binary among the values as one over the bytes it holds then; a tuple
  // of other values as it is); anything else as it is, for Bind to refuse.
  // A new reference; null with the error of the rows' own code. Run with
  // no call of the module under way.
  static PyObject* DrawRows(PyObject* Rows);
  // Takes the values of Rows (one row, or with Many a sequence of rows;
  // null for none) for Params (python/Python_CursorBindingRows.cpp).
  void Bind(TParamDescs& Params, PyObject* Rows, bool Many);
  int32_t RowCount() const noexcept { return rowCount_; }
  // The object the first row gave the parameter at Index, as the caller gave
  // it (borrowed), until the execution ends; null where it gave none.
  PyObject* GivenValue(size_t Index) const noexcept {
    return Index < params_.size() && !params_[Index].Values.empty()
               ? params_[Index].Values.front().Value.Get()
               : nullptr;
  }
  // executemany's rows, however many: it hands back no returned values.
  bool Many() const noexcept { return many_; }
  // True when every parameter's values are all of one Python kind (None
  // aside), so that a batch writes each row as it would be written alone
  // (python/Python_CursorBinding.cpp, as the three below).
  bool RowsAgreeInKind() const noexcept;
  // The execution is over: its values are let go, and what the rooms, the
  // last str and Params' values (null: the command is gone) hold past
  // KeptRoom is given back.
  void EndExecution(TParamDescs* Params) noexcept;
  // Nothing is kept: the cursor closes.
  void Release() noexcept;
  // The Python objects kept between executions (each parameter's last str).
  int Traverse(visitproc visit, void* arg);
  void ClearReferences() noexcept;

  // ---- values (python/Python_CursorBindingValues.cpp) ----
  // Writes the values of the row at RowIndex (-1: every row, as one batch)
  // into Params.
  void WriteRow(TParamDescs& Params, int32_t RowIndex);
  // The bytes a value other than a str is written from, in the record form
  // of DataType, held until the next value; raises for a value DataType
  // cannot take. A str is written only from its encoded bytes (WriteRow), a
  // Binary only from the bytes object its row gave it (SetValue).
  const uint8_t* ValueBytes(PyObject* Object, TPythonType Kind, uint16_t DataType,
                            int64_t& Length);

private:
  // ---- rows (python/Python_CursorBindingRows.cpp) ----
  // A statement's name, with every marker that carries it.
  struct TParamName {
    std::string Name;
    std::vector<int> Markers;
  };
  // How rows bind to the statement's parameters, kept from one execution to
  // the next: planned again only when a parameter's direction or an input's
  // name is no longer the one it was planned for.
  struct TBindPlan {
    std::vector<TParamDirection> Directions;  // of every parameter
    std::vector<int> Inputs;                  // the parameters a row gives values to
    // For rows given by name (planned at the first such row): each input's
    // name, the statement's names, and the first two that differ only in case.
    bool Named = false;
    std::vector<std::string> InputNames;
    std::vector<TParamName> Names;
    std::string CaseClash[2];
  };
  // The plan of Params; with Named, its names planned too.
  const TBindPlan& PlanBinding(const TParamDescs& Params, bool Named);
  // Every parameter holds Rows rows of values, all unset.
  void SizeRows(int32_t Rows);
  // Binds the row Item (any container of values) at RowIndex.
  void BindItem(const TParamDescs& Params, PyObject* Item, int32_t RowIndex);
  void BindRow(const TParamDescs& Params, TPythonSequence& Row, int32_t RowIndex);
  // A dictionary row by name: every marker of a name takes the one value;
  // names that differ only in case are refused.
  void BindNamedRow(TPythonSequence& Row, int32_t RowIndex, const TBindPlan& Plan);
  void SetValue(TPythonValueInfo& Info, PyObject* Object);
  // A declaration stays with a parameter only where every value given for
  // it (None aside) is of its kind.
  void FitDeclarations();

  // ---- values (python/Python_CursorBindingValues.cpp) ----
  // What each of the statement's parameters, by position, needs for its
  // texts at every row: its codec, whether it writes UTF-8, and the bytes a
  // text may take where the server described its room (0: none described).
  // Asked of the cursor at the statement's first writing, once: a
  // parameter's set and room are what its prepare described, and a new
  // prepare (another text, a commit or rollback that freed the statement, a
  // change of definitions) forgets them (ForgetStatement).
  struct TParamCodec {
    const TPythonTextCodec* Codec;
    bool UTF8;
    size_t Room;
  };
  const TParamCodec& StatementParamCodec(int Index, TParamDesc& Param);
  // The bytes of Text in Codec's set: where they are its UTF-8, in Param's
  // room at At (which holds UTF8Room for it; a Single value the same as the
  // last str takes its bytes, else becomes the last str), else those of a
  // new bytes object kept in Held.
  std::string_view EncodeText(PyObject* Text, const TParamCodec& Codec, TPythonParamInfo& Param,
                              bool Single, size_t& At, TPyRef& Held);
  // Refuses Text for Param where it certainly takes more than Codec.Room
  // (not only pad beyond it), as the provider's writer would: before it is
  // encoded where its UTF-8 is counted without writing it.
  void CheckTextRoom(PyObject* Text, const TParamCodec& Codec, TParamDesc& Param);
  // Answers whether the value's bytes were lent to the parameter's blob.
  bool WriteValue(TParamDesc& Param, int32_t Index, TPythonValueInfo& Value);
  // Every loan of the values' bytes to the parameters' blobs ends, and the
  // bytes kept for them go.
  void EndLoans() noexcept;
  // Text into the entry at Index, in the room of the text the entry holds.
  static void WriteText(TParamDesc& Param, int32_t Index, std::string_view Bytes);
  void MakeVariant(const void* Value, int64_t Length, uint16_t DataType, Variant& Result);

  // ---- room (python/Python_CursorBinding.cpp) ----
  // What Params' values hold past Budget is given back, in their order; a
  // batch's entries always.
  static void TrimValues(TParamDescs& Params, size_t Budget) noexcept;

  TPythonCursor& cursor_;
  std::vector<TParamDeclaration> declarations_;
  TBindPlan plan_;
  std::vector<TParamCodec> codecs_;
  // The parameters of the running execution. A single row's vectors stay
  // for the next execution; the values go as each execution ends (a running
  // call refuses any other on the cursor).
  std::vector<TPythonParamInfo> params_;
  int32_t rowCount_ = 0;
  bool many_ = false;
  // The bytes of a value in its record form or converted for its parameter.
  std::vector<uint8_t> values_;
  // The blobs values' bytes are lent to in this execution, each with a
  // reference of its own: a blob sends them from where they lie, with no
  // copy, and forgets them before they go.
  std::vector<TSharedRef<TSharedObject>> loans_;
  // The rows the last WriteRow wrote, [first, last): the only ones whose
  // values can be lent.
  int32_t writtenFirst_ = 0;
  int32_t writtenLast_ = 0;
};
