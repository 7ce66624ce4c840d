// Helpers of the provider's connection and transaction tests: connections to
// the stand-in client, tables made and counted through the client directly,
// and the blocks the stand-in remembers.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interbase/IBCConnection.h"
#include "interbase/IBCTransaction.h"
#include "tests/interbase/ClientTestSupport.h"

// A connection to Database through the stand-in client, not yet attached.
inline std::unique_ptr<TGDSConnection> NewConnection(const std::string& Database) {
  std::unique_ptr<TGDSConnection> connection(
      static_cast<TGDSConnection*>(TGDSConnection::Create()));
  connection->SetProp(prClientLibrary, std::string(TestClientLibraryPath()));
  connection->SetProp(prDatabase, Database);
  return connection;
}

inline TGDSTransaction& InternalTransaction(TGDSConnection& Connection) {
  return static_cast<TGDSTransaction&>(*Connection.GetInternalTransaction());
}

// A connection to Database attached, its internal transaction started.
inline std::unique_ptr<TGDSConnection> AttachedConnection(const std::string& Database) {
  auto connection = NewConnection(Database);
  connection->Connect(std::string());
  InternalTransaction(*connection).StartTransaction();
  return connection;
}

// Rolls back what the internal transaction left open.
inline void RollBackOpenWork(TGDSConnection& Connection) {
  if (InternalTransaction(Connection).GetInTransaction()) InternalTransaction(Connection).Rollback();
}

// A new database holding the table T (N INTEGER).
inline std::string DatabaseWithTable(const std::string& Name) {
  std::string path = CreateTestDatabase(Name);
  Session s;
  s.Attach(path);
  s.Start();
  s.Exec("CREATE TABLE T (N INTEGER)");
  s.Commit();
  return path;
}

// The rows of T that a new attachment sees.
inline int64_t Rows(const std::string& Database) {
  Session s;
  s.Attach(Database);
  s.Start();
  return s.Count("SELECT COUNT(*) FROM T");
}

// What the stand-in kept of the last attach or start (kIbTestDpb, ...).
inline std::vector<uint8_t> Remembered(int What) {
  int n = Gds().remembered(What, nullptr, 0);
  if (n < 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  Gds().remembered(What, bytes.data(), n);
  return bytes;
}

// Waits (bounded) until the stand-in has counted Queued calls of
// isc_que_events and holds one of them (IB_GDS_EVENTS=hold); false when it
// never did.
inline bool QueuedAndHeld(long Queued) {
  for (int i = 0; i < 6000; ++i) {
    if (Gds().calls("isc_que_events") == Queued && Gds().heldEvents() == 1) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
