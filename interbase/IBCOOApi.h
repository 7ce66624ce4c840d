// The gateway to a Firebird client's object interface (TOOApi): statement
// interfaces, output metadata, and the text forms of DECFLOAT and INT128.
#pragma once

#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "interbase/IBCCall.h"
#include "interbase/IBCFirebirdInterfaces.h"
#include "interbase/IBCSQLDA.h"  // SQL_DEC16, SQL_DEC34
#include "interbase/IBCTimeZoneUtils.h"
#include "runtime/Object.h"
#include "runtime/Threads.h"


// Where a rejected conversion is reported: the owner's error path, which
// raises (a connection's, with failover). With none, the conversion raises
// the plain EIBCError of the status.
using TOOApiErrorPath = std::function<void(const ISC_STATUS* Errors)>;

// One per loaded client library that exports fb_get_master_interface, owned
// by its TGDS. Each thread has its own IStatus, so the state one thread reads
// is the one its own last call left.
class TOOApi : public TObject {
  IB_OBJECT_CLASS(TOOApi, TObject)

public:
  TOOApi(TGDS& GDS, TOOApiVersion Version) : FGDS(GDS), FVersion(Version) {}
  // Forgets the interfaces and statuses without releasing or disposing them:
  // the TGDS goes only when the provider stops, and the client may already
  // be shut down by then.
  ~TOOApi() override = default;
  TOOApi(const TOOApi&) = delete;
  TOOApi& operator=(const TOOApi&) = delete;

  // Asks the client for its master interface; false when it has none or the
  // call raises.
  bool Init();

  TGDS& GDS() const { return FGDS; }
  TOOApiVersion Version() const { return FVersion; }
  IMaster* Master() const { return FMaster; }

  // The calling thread's IStatus (made on its first use), cleared.
  IStatus* GetStatus();
  // The client's IUtil, fetched on first use.
  IUtil* GetUtil();
  // The IUtil, checked to carry the version-4 slots (else "GDS function is
  // not linked").
  IUtil* GetUtil4();
  // The time-zone utilities of a version-4 client; nil otherwise.
  TTimeZoneUtils* TimeZoneUtils() const { return FTimeZoneUtils.get(); }
  // Makes them, for a version-4 client that has none yet.
  void CreateTimeZoneUtils();
  // Whether the calling thread's IStatus holds an error. Never raises.
  bool CheckStatus();
  // The error vector of the calling thread's IStatus; nil without one.
  const ISC_STATUS* GetErrors();
  // The SQL code of that vector (isc_sqlcode); 0 without a status.
  int32_t GetSQLCode();

  // fb_get_statement_interface for a prepared statement handle: the client's
  // return code; Result is the interface, nil when the code is not 0 (or
  // when the call raises, which passes on).
  ISC_STATUS GetStatementInterface(ISC_STATUS* StatusVector, ISC_HANDLE* Statement,
                                   IStatement*& Result);
  // The statement's output metadata; nil for nil, without a client call.
  IMessageMetadata* GetOutputMetadata(IStatement* Statement);

  // Text forms of raw DECFLOAT (type code SQL_DEC16 or SQL_DEC34) and INT128
  // values. A text the client rejects goes to OnError, then raises; a client
  // whose IUtil predates version 4 raises "GDS function is not linked".
  std::string DecFloatToString(const void* Value, int16_t TypeCode,
                               const TOOApiErrorPath& OnError = nullptr);
  void DecFloatFromString(int16_t TypeCode, const std::string& Text, void* Value,
                          const TOOApiErrorPath& OnError = nullptr);
  std::string Int128ToString(const void* Value, int32_t Scale,
                             const TOOApiErrorPath& OnError = nullptr);
  void Int128FromString(int32_t Scale, const std::string& Text, void* Value,
                        const TOOApiErrorPath& OnError = nullptr);

private:
  // The calling thread's IStatus, or nil when it has made none yet.
  IStatus* ThreadStatus();
  // The IUtil's INT128 interface.
  IInt128* Int128(IUtil* Util, IStatus* Status);
  // Reports an error the calling thread's status holds.
  void CheckConversion(const TOOApiErrorPath& OnError);

  TGDS& FGDS;
  TOOApiVersion FVersion;
  IMaster* FMaster = nullptr;
  std::atomic<IUtil*> FUtil{nullptr};
  TCriticalSection FStatusLock;
  std::unordered_map<std::thread::id, IStatus*> FStatuses;
  std::unique_ptr<TTimeZoneUtils> FTimeZoneUtils;
};
