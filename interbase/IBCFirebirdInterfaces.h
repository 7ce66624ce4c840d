// The Firebird client's object interfaces as laid out in memory: each object
// starts with a spare word and its method table, whose slots follow the
// published order. Only the slots the provider calls are named; the others
// keep their places as unused words.
#pragma once

#include <cstdint>

#include "interbase/IBCEncodings.h"  // ISC_DATE, ISC_TIME, ISC_TIMESTAMP

// The time-zone wire forms of version-4 clients.
struct ISC_TIME_TZ {
  ISC_TIME utc_time;
  uint16_t time_zone;
};
struct ISC_TIME_TZ_EX {
  ISC_TIME utc_time;
  uint16_t time_zone;
  int16_t ext_offset;
};
struct ISC_TIMESTAMP_TZ {
  ISC_TIMESTAMP utc_timestamp;
  uint16_t time_zone;
};
struct ISC_TIMESTAMP_TZ_EX {
  ISC_TIMESTAMP utc_timestamp;
  uint16_t time_zone;
  int16_t ext_offset;
};

// Every method table opens with a spare word and the interface's version.
struct FbVTableHead {
  void* cloopDummy;
  uintptr_t version;
};

// An interface object: a spare word, then its method table.
template <typename VTable>
struct FbInterface {
  void* cloopDummy;
  VTable* cloopVTable;
};

struct IStatus;
struct IStatusVTable : FbVTableHead {
  void* unusedDispose;
  void (*init)(IStatus* self);
  unsigned (*getState)(const IStatus* self);
  void* unusedSetters[4];  // setErrors2, setWarnings2, setErrors, setWarnings
  const intptr_t* (*getErrors)(const IStatus* self);
};
struct IStatus : FbInterface<IStatusVTable> {
  static constexpr unsigned STATE_ERRORS = 2;
};

struct IUtil;
struct IDecFloat16;
struct IDecFloat34;
struct IInt128;

struct IMaster;
struct IMasterVTable : FbVTableHead {
  IStatus* (*getStatus)(IMaster* self);
  // getDispatcher, getPluginManager, getTimerControl, getDtc, registerAttachment,
  // registerTransaction, getMetadataBuilder, serverMode
  void* unused[8];
  IUtil* (*getUtilInterface)(IMaster* self);
};
struct IMaster : FbInterface<IMasterVTable> {};

struct IUtilVTable : FbVTableHead {
  // getFbVersion, loadBlob, dumpBlob, getPerfCounters, executeCreateDatabase
  void* unused1[5];
  void (*decodeDate)(IUtil* self, ISC_DATE date, unsigned* year, unsigned* month,
                     unsigned* day);
  void (*decodeTime)(IUtil* self, ISC_TIME time, unsigned* hours, unsigned* minutes,
                     unsigned* seconds, unsigned* fractions);
  ISC_DATE (*encodeDate)(IUtil* self, unsigned year, unsigned month, unsigned day);
  ISC_TIME (*encodeTime)(IUtil* self, unsigned hours, unsigned minutes, unsigned seconds,
                         unsigned fractions);
  // formatStatus, getClientVersion, getXpbBuilder, setOffsets
  void* unused2[4];
  // From here on only in version-4 tables (version 4 and above).
  IDecFloat16* (*getDecFloat16)(IUtil* self, IStatus* status);
  IDecFloat34* (*getDecFloat34)(IUtil* self, IStatus* status);
  void (*decodeTimeTz)(IUtil* self, IStatus* status, const ISC_TIME_TZ* timeTz,
                       unsigned* hours, unsigned* minutes, unsigned* seconds,
                       unsigned* fractions, unsigned zoneBufferLength, char* zoneBuffer);
  void (*decodeTimeStampTz)(IUtil* self, IStatus* status, const ISC_TIMESTAMP_TZ* timeStampTz,
                            unsigned* year, unsigned* month, unsigned* day, unsigned* hours,
                            unsigned* minutes, unsigned* seconds, unsigned* fractions,
                            unsigned zoneBufferLength, char* zoneBuffer);
  void (*encodeTimeTz)(IUtil* self, IStatus* status, ISC_TIME_TZ* timeTz, unsigned hours,
                       unsigned minutes, unsigned seconds, unsigned fractions,
                       const char* zone);
  void (*encodeTimeStampTz)(IUtil* self, IStatus* status, ISC_TIMESTAMP_TZ* timeStampTz,
                            unsigned year, unsigned month, unsigned day, unsigned hours,
                            unsigned minutes, unsigned seconds, unsigned fractions,
                            const char* zone);
  IInt128* (*getInt128)(IUtil* self, IStatus* status);
  void (*decodeTimeTzEx)(IUtil* self, IStatus* status, const ISC_TIME_TZ_EX* timeTz,
                         unsigned* hours, unsigned* minutes, unsigned* seconds,
                         unsigned* fractions, unsigned zoneBufferLength, char* zoneBuffer);
  void (*decodeTimeStampTzEx)(IUtil* self, IStatus* status,
                              const ISC_TIMESTAMP_TZ_EX* timeStampTz, unsigned* year,
                              unsigned* month, unsigned* day, unsigned* hours, unsigned* minutes,
                              unsigned* seconds, unsigned* fractions, unsigned zoneBufferLength,
                              char* zoneBuffer);
};
struct IUtil : FbInterface<IUtilVTable> {
  // The table version from which the DECFLOAT, INT128 and time-zone slots exist.
  static constexpr uintptr_t VERSION4 = 4;
};

// Values are the raw 8- or 16-byte forms of a row buffer, at any alignment.
template <typename Self>
struct IDecFloatVTable : FbVTableHead {
  void* unusedToBcd;
  void (*toString)(Self* self, IStatus* status, const void* from, unsigned bufferLength,
                   char* buffer);
  void* unusedFromBcd;
  void (*fromString)(Self* self, IStatus* status, const char* from, void* to);
};
struct IDecFloat16 : FbInterface<IDecFloatVTable<IDecFloat16>> {};
struct IDecFloat34 : FbInterface<IDecFloatVTable<IDecFloat34>> {};

struct IInt128VTable : FbVTableHead {
  void (*toString)(IInt128* self, IStatus* status, const void* from, int scale,
                   unsigned bufferLength, char* buffer);
  void (*fromString)(IInt128* self, IStatus* status, int scale, const char* from, void* to);
};
struct IInt128 : FbInterface<IInt128VTable> {};

struct IMessageMetadata;
struct IMessageMetadataVTable : FbVTableHead {
  void* unusedAddRef;
  int (*release)(IMessageMetadata* self);
  unsigned (*getCount)(IMessageMetadata* self, IStatus* status);
  const char* (*getField)(IMessageMetadata* self, IStatus* status, unsigned index);
  const char* (*getRelation)(IMessageMetadata* self, IStatus* status, unsigned index);
  const char* (*getOwner)(IMessageMetadata* self, IStatus* status, unsigned index);
  const char* (*getAlias)(IMessageMetadata* self, IStatus* status, unsigned index);
};
struct IMessageMetadata : FbInterface<IMessageMetadataVTable> {};

struct IStatement;
struct IStatementVTable : FbVTableHead {
  void* unusedAddRef;
  int (*release)(IStatement* self);
  void* unused1[2];  // getInfo, getType
  const char* (*getPlan)(IStatement* self, IStatus* status, unsigned char detailed);
  void* unused2[2];  // getAffectedRecords, getInputMetadata
  IMessageMetadata* (*getOutputMetadata)(IStatement* self, IStatus* status);
};
struct IStatement : FbInterface<IStatementVTable> {};

// Holds one counted reference of an interface the client handed out (a
// statement or its metadata) and releases it when reset or gone.
template <typename T>
class TFbRef {
public:
  TFbRef() = default;
  ~TFbRef() { reset(); }
  TFbRef(const TFbRef&) = delete;
  TFbRef& operator=(const TFbRef&) = delete;

  T* get() const { return FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }
  // Releases the reference held, then holds Value's (taken over, not added).
  void reset(T* Value = nullptr) {
    T* old = FPtr;
    FPtr = Value;
    if (old) old->cloopVTable->release(old);
  }

private:
  T* FPtr = nullptr;
};
