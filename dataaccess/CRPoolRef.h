// The reference from a pooled connection to the pool that lent it, which
// reads nil once that pool is gone.
#pragma once

#include <memory>
#include <shared_mutex>

class TCRConnection;
class TCRConnectionPool;

// Shared by a pool and every reference to it. The pool clears Pool under the
// exclusive lock as it goes; a return holds the shared lock for its whole
// course, so a pool is never freed under a connection coming back to it.
struct TCRPoolLink {
  explicit TCRPoolLink(TCRConnectionPool* Owner) : Pool(Owner) {}
  std::shared_mutex Lock;
  TCRConnectionPool* Pool;
};

// A connection's Pool (and a request's LastPool). Assigning a pool takes that
// pool's link; assigning nil detaches.
class TCRPoolRef {
public:
  TCRPoolRef() = default;
  TCRPoolRef(TCRConnectionPool* Pool);  // NOLINT: a pool converts implicitly
  TCRPoolRef& operator=(TCRConnectionPool* Pool);

  // Attached to a pool, whether or not that pool still exists.
  explicit operator bool() const noexcept { return Link != nullptr; }
  // Refers to exactly this pool.
  bool Is(const TCRConnectionPool* Pool) const noexcept;
  // The pool, or nil when detached or when the pool is gone. Only a caller
  // that knows the pool stays (its manager's lock, a test) may keep it.
  TCRConnectionPool* Get() const;

  // Hands the connection back to the pool (its ReturnConnection answer), or,
  // when the pool is gone, disconnects and frees it (false). Either way the
  // caller no longer owns the connection.
  bool ReturnConnection(TCRConnection* Connection) const;
  // Has the pool, while it exists, check each of its connections before the
  // next reuse or return (its MarkForValidation).
  void MarkForValidation() const;

private:
  std::shared_ptr<TCRPoolLink> Link;
};
