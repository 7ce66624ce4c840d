// Connection pools: what a pooled connection needs of the pool that lent it.
#pragma once

#include "runtime/Object.h"

class TCRConnection;

// The abstract pool. A connection going back to its pool calls
// ReturnConnection; the pool keeps it idle (true) or destroys it (false).
class TCRConnectionPool : public TObject {
  IB_OBJECT_CLASS(TCRConnectionPool, TObject)

public:
  TCRConnectionPool() = default;
  TCRConnectionPool(const TCRConnectionPool&) = delete;
  TCRConnectionPool& operator=(const TCRConnectionPool&) = delete;

  // Either way the caller no longer owns the connection.
  virtual bool ReturnConnection(TCRConnection* Connection);
};
