// A small stand-in provider for the core's tests: a connection, transaction,
// command and record set that count what the core asks of them and fail on
// request.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dataaccess/CRAccess.h"
#include "runtime/Exceptions.h"

// Counts of the fake objects made and freed, and the texts executed.
struct TFakeLog {
  int CommandsMade = 0;
  int CommandsFreed = 0;
  int RecordSetsMade = 0;
  int RecordSetsFreed = 0;
  std::vector<std::string> Executed;
};
// Every fake writes to this one inline object, so the fixtures reset it before each test.
inline TFakeLog FakeLog;

class TFakeCommand : public TCRCommand {
  IB_OBJECT_CLASS(TFakeCommand, TCRCommand)

public:
  TFakeCommand() { ++FakeLog.CommandsMade; }
  ~TFakeCommand() override { ++FakeLog.CommandsFreed; }
  static TCRCommand* Create() { return new TFakeCommand(); }

  // The SQL is logged before the failure check, so a failing statement also appears in Executed.
  void InternalExecute() override {
    FakeLog.Executed.push_back(GetSQL());
    if (GetSQL() == "FAIL") throw Exception("statement failed");
  }

  // TFakeConnection::IsCommandReusable reads this flag; a test sets it to false to make the
  // connection replace its spare.
  bool Reusable = true;
};

// Opens with as many records as its SQL text says ("ROWS 2"); "FAIL" fails
// to open and "CLOSEFAIL" fails to close.
class TFakeRecordSet : public TCRRecordSet {
  IB_OBJECT_CLASS(TFakeRecordSet, TCRRecordSet)

public:
  TFakeRecordSet() {
    ++FakeLog.RecordSetsMade;
    // Each record set makes its own TFakeCommand, so building a record set also adds one to
    // CommandsMade.
    SetCommand(std::make_unique<TFakeCommand>());
  }
  ~TFakeRecordSet() override { ++FakeLog.RecordSetsFreed; }
  static TCRRecordSet* Create() { return new TFakeRecordSet(); }

  void InternalOpen(bool) override {
    const std::string& sql = GetCommand()->GetSQL();
    if (sql == "FAIL") throw Exception("open failed");
    // The rfind call at position 0 tests for the "ROWS " prefix: "ROWS 2" gives 2, and any other
    // text gives 0.
    RecordCount = sql.rfind("ROWS ", 0) == 0 ? std::stoi(sql.substr(5)) : 0;
  }
  void InternalClose() override {
    if (GetCommand()->GetSQL() == "CLOSEFAIL") throw Exception("close failed");
  }

  bool PropFetchAll() const { return FFetchAll; }
  bool PropLongStrings() const { return FLongStrings; }
  bool PropInlineStrings() const { return FInlineStrings; }
  bool Reusable = true;
};

class TFakeTransaction : public TCRTransaction {
  IB_OBJECT_CLASS(TFakeTransaction, TCRTransaction)

public:
  static TCRTransaction* Create() { return new TFakeTransaction(); }
  // CheckInactive runs first, so the transaction becomes active only if it was not already.
  void StartTransaction() override {
    CheckInactive();
    Active = true;
  }
};

// Connect fails while FailConnects is above 0 (counting down).
class TFakeConnection : public TCRConnection {
  IB_OBJECT_CLASS(TFakeConnection, TCRConnection)

public:
  static TCRConnection* Create() { return New<TFakeConnection>(); }
  ~TFakeConnection() override { Disconnect(); }

  TCRCommandClass GetCommandClass() const override { return &TFakeCommand::Create; }
  TCRRecordSetClass GetRecordSetClass() const override { return &TFakeRecordSet::Create; }
  TCRTransactionClass GetTransactionClass() const override { return &TFakeTransaction::Create; }
  bool IsCommandReusable(TCRCommand* Command) override {
    return static_cast<TFakeCommand*>(Command)->Reusable;
  }
  bool IsRecordSetReusable(TCRRecordSet* RecordSet) override {
    return static_cast<TFakeRecordSet*>(RecordSet)->Reusable;
  }

  // Connects is counted before the failure check, so failed attempts are counted too. With
  // FailConnects at 2, the first two calls throw and the third connects.
  void Connect(const std::string& ConnectString) override {
    ++Connects;
    if (FailConnects > 0) {
      --FailConnects;
      throw Exception("server unreachable");
    }
    TCRConnection::Connect(ConnectString);
    FConnected = true;
  }
  // Only a disconnect that ends a live connection is counted, so repeated calls and the
  // destructor's call add nothing once disconnected.
  void Disconnect() override {
    if (FConnected) ++Disconnects;
    FConnected = false;
  }
  // The prFailoverDisconnect value is logged before it passes to the base class, so the order of
  // writes is kept.
  bool SetProp(int32_t Prop, const Variant& Value) override {
    if (Prop == prFailoverDisconnect) FailoverDisconnectWrites.push_back(Value.AsInteger());
    return TCRConnection::SetProp(Prop, Value);
  }

  int Connects = 0;
  int Disconnects = 0;
  int FailConnects = 0;
  std::vector<int> FailoverDisconnectWrites;
};

inline std::unique_ptr<TCRConnection> NewFakeConnection() {
  return std::unique_ptr<TCRConnection>(TFakeConnection::Create());
}
