// The gateway to a Firebird client's object interface.
#include "interbase/IBCOOApi.h"

#include <cstring>

#include "interbase/IBCConsts.h"
#include "interbase/IBCError.h"

namespace {

// The buffer every text form is read into.
constexpr unsigned kNumberTextSize = 64;

// Takes the text up to the first zero byte, or all 64 bytes when there is none, so an unterminated
// buffer still gives at most 64 characters.
std::string BufferText(const char (&Buffer)[kNumberTextSize]) {
  return std::string(Buffer, strnlen(Buffer, kNumberTextSize));
}

// Runs Action on the DECFLOAT(16) or DECFLOAT(34) interface the type code names.
template <typename Action>
void WithDecFloat(TGDS& GDS, IUtil* Util, IStatus* Status, int16_t TypeCode, Action&& Act) {
  // Any type code other than SQL_DEC16 takes the DECFLOAT(34) interface; when the client returns
  // no interface, Act is not run and the caller's buffer stays as it was.
  if (TypeCode == SQL_DEC16) {
    if (IDecFloat16* d =
            GDSCall(GDS, [&] { return Util->cloopVTable->getDecFloat16(Util, Status); }))
      Act(d);
  } else if (IDecFloat34* d =
                 GDSCall(GDS, [&] { return Util->cloopVTable->getDecFloat34(Util, Status); })) {
    Act(d);
  }
}

}  // namespace

bool TOOApi::Init() {
  try {
    // Any exception from the client call is swallowed here, so Init reports failure through its
    // result alone.
    FMaster = static_cast<IMaster*>(GDSCall(FGDS, [&] { return FGDS.fb_get_master_interface(); }));
  } catch (...) {
    FMaster = nullptr;
  }
  return FMaster != nullptr;
}

IStatus* TOOApi::ThreadStatus() {
  // The lock is needed because GetStatus can insert into the map from another thread at the same
  // time.
  TLockGuard guard(FStatusLock);
  auto found = FStatuses.find(std::this_thread::get_id());
  return found == FStatuses.end() ? nullptr : found->second;
}

IStatus* TOOApi::GetStatus() {
  IStatus* status = ThreadStatus();
  if (!status) {
    // A thread's first call makes a new status outside the lock; only the map insert below is
    // locked.
    status = GDSCall(FGDS, [&] { return FMaster->cloopVTable->getStatus(FMaster); });
    TLockGuard guard(FStatusLock);
    // A thread id that ends is reused by a later thread, which takes over
    // its status: the map holds one entry per live-or-reused id.
    FStatuses[std::this_thread::get_id()] = status;
  }
  // Every call clears the status, so the errors of an earlier client call must be read through
  // CheckStatus or GetErrors before the thread calls GetStatus again.
  GDSCall(FGDS, [&] { status->cloopVTable->init(status); });
  return status;
}

IUtil* TOOApi::GetUtil() {
  // The atomic lets threads read and write the pointer without a lock; two threads on first use
  // may each call getUtilInterface, and the later store wins.
  IUtil* util = FUtil.load();
  if (!util) {
    util = GDSCall(FGDS, [&] { return FMaster->cloopVTable->getUtilInterface(FMaster); });
    FUtil.store(util);
  }
  return util;
}

IUtil* TOOApi::GetUtil4() {
  IUtil* util = GetUtil();
  // A version-3 table ends before these slots: reading on would jump nowhere.
  if (util->cloopVTable->version < IUtil::VERSION4) throw Exception(SGDSNotLinked);
  return util;
}

void TOOApi::CreateTimeZoneUtils() {
  // Only a version-4 client gets the utilities, and a second call keeps the first instance.
  if (FVersion == ooVer4 && !FTimeZoneUtils) FTimeZoneUtils = std::make_unique<TTimeZoneUtils>(*this);
}

bool TOOApi::CheckStatus() {
  IStatus* status = ThreadStatus();
  // A thread with no status yet gives false without a client call.
  return status &&
         (GDSCall(FGDS, [&] { return status->cloopVTable->getState(status); }) &
          IStatus::STATE_ERRORS) != 0;
}

const ISC_STATUS* TOOApi::GetErrors() {
  IStatus* status = ThreadStatus();
  return status ? GDSCall(FGDS, [&] { return status->cloopVTable->getErrors(status); }) : nullptr;
}

int32_t TOOApi::GetSQLCode() {
  const ISC_STATUS* errors = GetErrors();
  // Without an error vector, isc_sqlcode is not called.
  return errors ? GDSCall(FGDS, [&] { return FGDS.isc_sqlcode(errors); }) : 0;
}

ISC_STATUS TOOApi::GetStatementInterface(ISC_STATUS* StatusVector, ISC_HANDLE* Statement,
                                         IStatement*& Result) {
  // Result is set to nil before the call, so it stays nil when the code is non-zero or the call
  // raises.
  Result = nullptr;
  IStatement* found = nullptr;
  const ISC_STATUS code = FGDS.fb_get_statement_interface(StatusVector, &found, Statement);
  if (code == 0) Result = found;
  return code;
}

IMessageMetadata* TOOApi::GetOutputMetadata(IStatement* Statement) {
  if (!Statement) return nullptr;
  IStatus* status = GetStatus();
  return GDSCall(FGDS,
                 [&] { return Statement->cloopVTable->getOutputMetadata(Statement, status); });
}

IInt128* TOOApi::Int128(IUtil* Util, IStatus* Status) {
  return GDSCall(FGDS, [&] { return Util->cloopVTable->getInt128(Util, Status); });
}

void TOOApi::CheckConversion(const TOOApiErrorPath& OnError) {
  if (!CheckStatus()) return;
  const ISC_STATUS* errors = GetErrors();
  // If OnError returns instead of raising, the status's own error is raised on the next line.
  if (OnError) OnError(errors);
  throw CreateIBCError(FGDS, errors, false);
}

std::string TOOApi::DecFloatToString(const void* Value, int16_t TypeCode,
                                     const TOOApiErrorPath& OnError) {
  IUtil* util = GetUtil4();
  IStatus* status = GetStatus();
  // The buffer starts zeroed, so text the client leaves unwritten reads as empty.
  char buffer[kNumberTextSize] = {};
  WithDecFloat(FGDS, util, status, TypeCode, [&](auto* d) {
    GDSCall(FGDS, [&] { d->cloopVTable->toString(d, status, Value, kNumberTextSize, buffer); });
  });
  // The check runs after the conversion so that it sees the status this call left.
  CheckConversion(OnError);
  return BufferText(buffer);
}

void TOOApi::DecFloatFromString(int16_t TypeCode, const std::string& Text, void* Value,
                                const TOOApiErrorPath& OnError) {
  IUtil* util = GetUtil4();
  IStatus* status = GetStatus();
  WithDecFloat(FGDS, util, status, TypeCode, [&](auto* d) {
    // The client writes the converted value into Value.
    GDSCall(FGDS, [&] { d->cloopVTable->fromString(d, status, Text.c_str(), Value); });
  });
  CheckConversion(OnError);
}

std::string TOOApi::Int128ToString(const void* Value, int32_t Scale,
                                   const TOOApiErrorPath& OnError) {
  IUtil* util = GetUtil4();
  IStatus* status = GetStatus();
  char buffer[kNumberTextSize] = {};
  // Scale goes to the client unchanged, and the text the client writes uses it.
  if (IInt128* i = Int128(util, status))
    GDSCall(FGDS,
            [&] { i->cloopVTable->toString(i, status, Value, Scale, kNumberTextSize, buffer); });
  CheckConversion(OnError);
  return BufferText(buffer);
}

void TOOApi::Int128FromString(int32_t Scale, const std::string& Text, void* Value,
                              const TOOApiErrorPath& OnError) {
  IUtil* util = GetUtil4();
  IStatus* status = GetStatus();
  if (IInt128* i = Int128(util, status))
    GDSCall(FGDS, [&] { i->cloopVTable->fromString(i, status, Scale, Text.c_str(), Value); });
  CheckConversion(OnError);
}
