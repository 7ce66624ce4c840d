// The "connection" type: the native connection behind it (connect string,
// pooling fields, autocommit, typecast rules, the open cursors and the
// internal InterBase connection), transactions and the type class.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/CRConnection.h"
#include "dataaccess/CRConnectionPool.h"
#include "dataaccess/CRConnectionString.h"
#include "python/Python_CallTurn.h"
#include "python/Python_Classes.h"
#include "python/Python_TextCodec.h"
#include "runtime/Threads.h"

class TPythonModuleType;

// What a connection asks of each of its cursors; the cursor class answers.
class TPythonCustomCursor : public TPythonDbObject {
  IB_OBJECT_CLASS(TPythonCustomCursor, TPythonDbObject)

public:
  // Closes the cursor, which takes itself off its connection's list.
  virtual void Close();
  // Frees the server statement of the cursor's record set and keeps the rows
  // it fetched, so that a commit leaves no open result behind.
  virtual void ReleaseStatement();
  // Before a statement of the connection changes definitions: frees the
  // server statement the cursor keeps between its calls (none runs on it:
  // calls take turns), so that the change finds none of the connection's
  // statements holding the objects it changes.
  virtual void ReleaseKeptStatement() {}
  // Before Rules are freed: the fields of the current result that a rule of
  // Rules maps are read unmapped from now on (they lose the cast), so that
  // no freed rule is read.
  virtual void DetachMapRules(const TCollection& Rules) noexcept;
  // In a process forked from the one that made the connection: the cursor
  // closes without a client call, and what it holds of the connection is
  // kept unfreed (KeepForOtherProcess). The connection empties its list
  // itself.
  virtual void LetGoInherited() noexcept;
};

enum TCursorListOperation { cloAdd = 0, cloRemove = 1 };

class TPythonConnection : public TPythonDbObject {
  IB_OBJECT_CLASS(TPythonConnection, TPythonDbObject)

public:
  // The virtual constructor: the internal connection and the builder come
  // from the class's own answers, which a C++ base constructor cannot reach.
  template <class T>
  static T* New() {
    std::unique_ptr<T> connection(new T());
    static_cast<TPythonConnection*>(connection.get())->Build();
    return connection.release();
  }
  // Closes first when an internal connection is still held; errors are lost.
  ~TPythonConnection() override;
  int Traverse(visitproc visit, void* arg) override;
  void ClearReferences() noexcept override;

  // ---- typecasts ----
  void AddTypeCast(uint16_t DbType, uint16_t DataType, int32_t Length) override;
  void AddTypeCast(const char* Name, uint16_t DataType, int32_t Length) override;
  TPythonTextCodec TypeCastNameCodec() const override { return TextCodec; }
  TCRMapRules* TypeCastRules() const override {
    return internal_ ? internal_->GetMapRules() : nullptr;
  }
  void ClearTypeCast() override;
  // Empties the rules; TypeCastBase becomes the count left (0).
  void ResetTypeCasts();

  // ---- virtual operations ----
  // Own ids (autocommit, pooling), else the internal connection's.
  virtual Variant GetProp(int32_t Prop);
  virtual void SetProp(int32_t Prop, const Variant& Value);
  virtual std::string GetConnectionString();
  virtual void SetConnectionString(const std::string& Text);
  virtual void ConnectionStringApplied() {}
  virtual bool SupportsTwoPhaseCommit() const { return false; }
  virtual bool InTransaction();
  virtual void StartTransaction();
  // Attaches (a connection taken attached from a pool is not attached
  // again), then resets the typecast rules.
  virtual void Connect();
  virtual void Disconnect();
  virtual void ClearMapRules();
  virtual TCRConnectionClass GetInternalConnectionClass() const;  // abstract
  virtual TConnectionStringBuilderClass GetConnectionStringBuilderClass() const;
  virtual TCRConnectionPoolManagerClass GetPoolManagerClass() const;
  virtual bool CommitRetainingOnExecute() const { return false; }
  virtual void Commit();
  virtual void CommitRetaining();
  virtual void Rollback();
  // Whether Error says the connection is lost (the close reports no such
  // error); false here.
  virtual bool ReportsLoss(const std::exception_ptr&) const noexcept { return false; }

  // ---- operations ----
  // The builder parses Text, then pooling applies. An internal connection
  // that an earlier call bound to a pool goes back to it first.
  void ApplyConnectionString(const std::string& Text);
  // Closes the cursors, rolls back an active transaction, and hands the
  // internal connection back to its pool or disconnects and frees it. Every
  // step runs; the first error passes on at the end. A connection whose
  // rollback failed never goes back to a pool as it is: the pool drops it.
  // An inherited connection is let go instead (LetGoInherited).
  void Close();
  void UpdateCursorList(TPythonCustomCursor* Cursor, TCursorListOperation Operation);
  int CursorCount() const;
  // No change when equal; switching on commits an active transaction first.
  void SetAutocommit(bool Value);
  // Starts the default transaction when it is not active, so that a
  // statement after a rollback runs inside one; cursors call it before each
  // statement.
  void EnsureTransaction();
  // Every cursor but Running frees the statement it keeps
  // (ReleaseKeptStatement).
  void ReleaseKeptStatements(TPythonCustomCursor* Running);

  // Null once closed.
  TCRConnection* InternalConnection() const noexcept { return internal_.get(); }
  TConnectionStringBuilder& Builder() const noexcept { return *builder_; }
  TCRConnectionParameters& PoolParameters() const noexcept { return *poolParameters_; }
  // The native connection and its internal connection exist and are
  // attached.
  bool IsOpen() const noexcept;
  // Connected by another process, of which this one is a fork: the
  // connection is that process's alone, and this one neither uses it nor
  // ends it. The internal connection answers (TCRConnection::Inherited).
  bool Inherited() const noexcept;

  bool Pooled = false;
  bool DisablePooling = false;
  int32_t PoolId = 0;
  bool Autocommit = true;
  int32_t TypeCastBase = 0;
  // The codec of the connection's character set, made when it connects:
  // the set and Unicode mode are settings of the connection string, fixed
  // while it is open (a change of definitions alters neither).
  TPythonTextCodec TextCodec;

  // The "connection_pool" object whose settings the connection takes: that
  // of the module object whose connect() made it. Without one, that of the
  // module object its interpreter imported last (the class is shared by
  // every module object, so a call of the class names none).
  void SetPooling(PyObject* Pooling) noexcept;

protected:
  TPythonConnection();
  // With its module object's pooling enabled and not disabled here: an idle
  // connection of the pool replaces the own internal connection (Pooled), or
  // the own one is bound to the pool. Then ConnectionStringApplied.
  void ApplyPooling();
  TCRTransaction& DefaultTransaction() const;
  // Runs Action on every open cursor, in list order, under the list's lock.
  void ForEachCursor(const std::function<void(TPythonCustomCursor&)>& Action);
  std::unique_ptr<TCRConnection> internal_;

private:
  void Build();
  // Hands the internal connection to its pool, which drops it unless it is
  // attached and Reusable; the connection no longer holds one.
  void ReturnToPool(bool Reusable);
  // The close of an inherited connection: its cursors and its internal
  // connection are let go without a client call and kept unfreed; nothing
  // returns to a pool.
  void LetGoInherited() noexcept;

  std::unique_ptr<TConnectionStringBuilder> builder_;
  std::unique_ptr<TCRConnectionParameters> poolParameters_;
  // Visited: an instance of a subclass of the pooling type may hold this
  // connection.
  TPyRef pooling_;
  mutable TCriticalSection cursorLock_;
  // The open cursors, without a reference: each leaves when it closes,
  // also when its release closes it.
  std::vector<TPythonCustomCursor*> cursors_;
};

class TPythonInterBaseCustomConnection : public TPythonConnection {
  IB_OBJECT_CLASS(TPythonInterBaseCustomConnection, TPythonConnection)

public:
  void Connect() override;
  TCRConnectionClass GetInternalConnectionClass() const override;
  TConnectionStringBuilderClass GetConnectionStringBuilderClass() const override;
  bool CommitRetainingOnExecute() const override { return true; }
  // Releases every cursor's statement, commits an active transaction and
  // starts the next, so the connection stays inside a transaction.
  void Commit() override;
  // Releases every cursor's statement first: the server closes their
  // cursors with the transaction; then starts the next, as Commit does.
  void Rollback() override;
  // Chooses and loads the client library.
  virtual void SelectClientLibrary();
  // The client's codes of a lost connection (EIBCError::IsConnectionLost).
  bool ReportsLoss(const std::exception_ptr& Error) const noexcept override;

protected:
  friend TPythonConnection;
  TPythonInterBaseCustomConnection() = default;
  // After a commit or a rollback, by method or by SQL text: the connection
  // stays inside a transaction. A refused start is left to the next
  // statement.
  void StartNextTransaction() noexcept;
};

class TPythonInterBaseConnection : public TPythonInterBaseCustomConnection {
  IB_OBJECT_CLASS(TPythonInterBaseConnection, TPythonInterBaseCustomConnection)

public:
  // The inherited selection, then the refusal of clients the module does
  // not support.
  void SelectClientLibrary() override;
  void CheckClientLibrary();

protected:
  friend TPythonConnection;
  TPythonInterBaseConnection() = default;
};

// The type class of "connection"; its objects are of the class CreateObject
// makes.
class TPythonConnectionType : public TPythonObjectType {
  IB_OBJECT_CLASS(TPythonConnectionType, TPythonObjectType)

public:
  using TPythonObjectType::TPythonObjectType;
  TPythonObject* CreateObject() override;
  bool InitType(PyObject* Argument) override;
};

class TPythonInterBaseConnectionType : public TPythonConnectionType {
  IB_OBJECT_CLASS(TPythonInterBaseConnectionType, TPythonConnectionType)

public:
  using TPythonConnectionType::TPythonConnectionType;
  TPythonObject* CreateObject() override;
};

std::unique_ptr<TPythonObjectType> CreateInterBaseConnectionType(TPythonModuleType* Owner);

// The Python instance of a connection: the turn of its calls lives there.
struct TPythonConnectionInstance {
  TPythonInstance Base;
  TPythonCallTurn Turn;
};

// One call of the module on a connection or on a cursor of it, from its
// start to its end, in the connection's turn. Code the call runs and other
// threads can then neither close the cursor or the connection nor free what
// the call uses: both Python instances stay alive, and every other call
// waits for the turn, or is refused. The call runs the caller's code, which
// may fork: a child returning into it makes no client call (TGDSCallScope
// asks).
class TPythonCallScope {
public:
  TPythonCallScope() noexcept = default;
  // Gives the turn to the call waiting longest for it, or frees it. A call
  // that began in the process this one was forked from leaves the turn as
  // it is: there it counts for nothing, and a call here may hold it now. A
  // call whose thread the finishing interpreter ends (its frames unwound
  // without the interpreter lock) keeps it for good, as a waiting call ended
  // there does: the exit's close then leaves the connection, which those
  // frames' guards may still touch.
  ~TPythonCallScope() {
    if (turn_ != nullptr && PythonReachable()) turn_->Leave(entered_);
  }
  TPythonCallScope(const TPythonCallScope&) = delete;
  TPythonCallScope& operator=(const TPythonCallScope&) = delete;

  // Takes the turn of Connection (a connection instance) for a call on
  // Instance (that connection or a cursor of it): at once when no call holds
  // it; after the calls before it when they are another thread's, the
  // interpreter lock released while it waits (Waited: the caller checks
  // again what it checked, since those calls, or other threads, may have
  // closed the cursor or the connection). False with ProgrammingError
  // raised through Handler when the call holding the turn would wait on
  // this one ("the cursor is in use by a running call" when it is
  // Instance's own), or is a thread's the exit will not join once the
  // interpreter's exit has begun; false with the interpreter's error set
  // otherwise (memory, or what a signal's handler raised while the call
  // waited: the call then left the queue, the others kept their order).
  bool Enter(PyObject* Instance, PyObject* Connection, TPythonErrorHandler* Handler) {
    TPythonCallTurn& turn = reinterpret_cast<TPythonConnectionInstance*>(Connection)->Turn;
    // Held from here: the running call may let go of them while this one
    // waits.
    instance_.Reset(IncRef(Instance));
    connection_.Reset(IncRef(Connection));
    const TTurnEntry entry = turn.Enter(Instance, waited_);
    if (entry == TTurnEntry::teRefused) Refuse(turn, Instance, Connection, Handler);
    if (entry != TTurnEntry::teTaken) return false;
    turn_ = &turn;
    entered_ = CurrentProcess();
    return true;
  }
  bool Waited() const noexcept { return waited_; }

private:
  // Raises Enter's refusal.
  static void Refuse(const TPythonCallTurn& Turn, PyObject* Instance, PyObject* Connection,
                     TPythonErrorHandler* Handler);

  TPyRef instance_;
  TPyRef connection_;
  TPythonCallTurn* turn_ = nullptr;
  TProcessIdentity entered_;  // the process the turn was taken in
  bool waited_ = false;
  const TCallProcessScope process_;
};

// "the connection is in use by a running call": a call on the connection
// from code its running call runs is refused with it.
extern const char* const ConnectionInUseText;
// What every use of an inherited connection or of its cursors raises, as
// InterfaceError.
extern const char* const InheritedConnectionText;
// False with InheritedConnectionText raised when the connection is
// Inherited.
bool CheckOwnConnection(const TPythonConnection& Connection);
// The open native connection of the connection instance Connection, in its
// turn for a call on Instance (the connection, or a cursor being made on
// it), or null with the refusal raised: closed (also while the call waited
// for its turn), another process's, or in use by a call this one would wait
// on.
TPythonConnection* EnterConnectionCall(TPythonCallScope& Call, PyObject* Connection,
                                       PyObject* Instance);
// Keeps Object unfreed for the life of the process: what a forked process
// holds of its parent's connections must never be freed there, since its
// destructor would call the client on the parent's attachment.
void KeepForOtherProcess(std::unique_ptr<TObject> Object) noexcept;

// Closes every native connection still open (its cursors, a rollback of
// its open transaction, the detach or the way back to its pool). Run once
// the interpreter has finished, while the client libraries are intact: the
// instances of connections that the interpreter never released (held by a
// daemon thread, say) would otherwise be detached by the libraries' own
// teardown, after the libraries have been finalised. The connections whose
// instances the finishing interpreter freed open are closed here too, not
// by their release: the exit waits on the server only within a bound. A
// connection whose turn a call holds is left as it is (CallsLeftAtExit).
void CloseLiveConnections() noexcept;
// Once the interpreter has finished: whether a call of this process holds
// the turn of a live connection. Such a call is a thread's the exit did not
// join, stopped inside the module for good, and the connection, its cursors
// and their parts are what its frames refer to.
bool CallsLeftAtExit() noexcept;

// The native connection of a connection instance; null once closed.
TPythonConnection* NativeConnection(PyObject* Instance) noexcept;
// connect() of the module object whose "connection_pool" is Pooling: a new
// connection instance, made as a call of the class makes one, that takes
// those pool settings; null with the interpreter's error set.
PyObject* ConnectWithPooling(PyObject* Pooling, PyObject* Args, PyObject* Kwargs);
// The keyword arguments as "name=value" pairs joined by ";", each value
// double-quoted (inner quotes doubled) when it holds what would end or split
// it. A value of None leaves a key of Builder's tables out, and for any other
// name is an empty value, which the builder refuses as an unknown name (or
// drops, as it drops an empty "DSN"); a str is taken as it is; an int for
// a number key and a bool for a switch of Builder's tables as their text.
// Any other value, or one for a key the tables lack, raises OperationalError
// naming the key (and the type); a name that cannot stand unquoted, or that
// holds a lone surrogate, raises ProgrammingError showing it escaped. False
// with the error raised; nothing of the caller's code runs.
bool JoinConnectionParams(PyObject* Kwargs, const TConnectionStringBuilder& Builder,
                          TPythonErrorHandler* Handler, std::string& Text);
