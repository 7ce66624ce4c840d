// Property ids of the data-access core, the enumerations its classes share,
// and the value conventions of SetProp/GetProp.
#pragma once

#include <cstdint>

#include "recorddata/FieldCompare.h"
#include "runtime/Variant.h"

// ---- Property ids (1 to 101 belong to the core) ----

inline constexpr int32_t prUsername = 1;
// These numbers are what every SetProp and GetProp switches on, so each must stay unique; changing
// one moves the property to whichever case holds the new number. The ids are not consecutive, and
// a class answers only the ids its own switch lists.
inline constexpr int32_t prPassword = 2;
inline constexpr int32_t prServer = 3;
inline constexpr int32_t prFailoverDisconnect = 4;
inline constexpr int32_t prAutoCommit = 5;
inline constexpr int32_t prRefreshParams = 7;
inline constexpr int32_t prUniDirectional = 10;
inline constexpr int32_t prFetchRows = 11;
inline constexpr int32_t prFetchAll = 12;
inline constexpr int32_t prLongStrings = 14;
inline constexpr int32_t prInlineStrings = 15;
inline constexpr int32_t prConvertEOL = 16;
inline constexpr int32_t prIndexFieldNames = 17;
inline constexpr int32_t prKeepServerInfo = 19;
inline constexpr int32_t prDisableParamScan = 20;
inline constexpr int32_t prQuoteNames = 21;
inline constexpr int32_t prIsolationLevel = 22;
inline constexpr int32_t prTransactionReadOnly = 23;
inline constexpr int32_t prDatabase = 24;
inline constexpr int32_t prPort = 25;
inline constexpr int32_t prMaxStringSize = 26;
inline constexpr int32_t prNumericAsBCD = 27;
inline constexpr int32_t prNumericAsFMTBCD = 28;
inline constexpr int32_t prCommandConstTrue29 = 29;
inline constexpr int32_t prReadOnly = 30;
inline constexpr int32_t prCommandFlag31 = 31;
inline constexpr int32_t prCommandConstFalse32 = 32;
inline constexpr int32_t prKeepFetchAll = 33;
inline constexpr int32_t prDefaultSortType = 34;
inline constexpr int32_t prLastInsertId = 35;
inline constexpr int32_t prExtendedFieldsInfo = 37;
inline constexpr int32_t prRequestFieldsInfo = 38;
inline constexpr int32_t prFieldOrigins = 39;
inline constexpr int32_t prDescribeParams = 40;
// TCRRecordSet::SetProp accepts this id and stores nothing; its GetProp raises for it.
inline constexpr int32_t prRecordSetNoOp41 = 41;
inline constexpr int32_t prConnectionFlag47 = 47;
inline constexpr int32_t prStatementKind49 = 49;
inline constexpr int32_t prHttpEnabled = 50;
inline constexpr int32_t prHttpUrl = 51;
inline constexpr int32_t prHttpUsername = 52;
inline constexpr int32_t prHttpPassword = 53;
inline constexpr int32_t prHttpToken = 54;
inline constexpr int32_t prHttpAuthenticationType = 55;
inline constexpr int32_t prHttpTrustServerCertificate = 56;
inline constexpr int32_t prProxyHostname = 57;
inline constexpr int32_t prProxyPort = 58;
inline constexpr int32_t prProxyUsername = 59;
inline constexpr int32_t prProxyPassword = 60;
inline constexpr int32_t prProxySocksVersion = 61;
inline constexpr int32_t prProxyResolveDNS = 62;
inline constexpr int32_t prProxyUseSystemSettings = 63;
inline constexpr int32_t prUseSSL = 64;
inline constexpr int32_t prSSLCA = 65;
inline constexpr int32_t prSSLCert = 66;
inline constexpr int32_t prSSLKey = 67;
inline constexpr int32_t prSSLCipher = 68;
inline constexpr int32_t prSSLIgnoreServerCertificateValidity = 69;
inline constexpr int32_t prSSLIgnoreServerCertificateConstraints = 70;
inline constexpr int32_t prSSLTrustServerCertificate = 71;
inline constexpr int32_t prSSLIgnoreServerCertificateInsecurity = 72;
inline constexpr int32_t prSSLKeyPassword = 73;
inline constexpr int32_t prSSHEnabled = 74;
inline constexpr int32_t prSSHHostname = 75;
inline constexpr int32_t prSSHPort = 76;
inline constexpr int32_t prSSHUsername = 77;
inline constexpr int32_t prSSHPassword = 78;
inline constexpr int32_t prSSHClientKey = 79;
inline constexpr int32_t prSSHServerKey = 80;
inline constexpr int32_t prSSHPath = 81;
inline constexpr int32_t prSSHClientKeyPassword = 82;
inline constexpr int32_t prIPVersion = 83;
inline constexpr int32_t prRefreshWithQuery = 84;
inline constexpr int32_t prSetFieldsReadOnly = 85;
inline constexpr int32_t prUpdateKeyFields = 86;
inline constexpr int32_t prUpdatingTable = 87;
inline constexpr int32_t prKeyFields = 89;
inline constexpr int32_t prSmartFetchOnDemand = 90;
inline constexpr int32_t prParamsProcessed = 91;
inline constexpr int32_t prCommandConstZero92 = 92;
inline constexpr int32_t prUseUnicode = 93;
inline constexpr int32_t prFieldStateBits = 94;
inline constexpr int32_t prCommandConstFalse95 = 95;
inline constexpr int32_t prBatchIters = 96;
inline constexpr int32_t prBatchOffset = 97;
inline constexpr int32_t prLoaderResetParams = 98;
// The highest id of the core's range of 1 to 101.
inline constexpr int32_t prTimeKind = 101;

// ---- Shared enumerations (ordinal values as stored) ----

enum TCursorState : uint8_t {
  // Each state is stored as the byte of its explicit number. A new state needs an unused number,
  // because reusing one would make two states read as the same stored value.
  csInactive = 0,
  csOpen = 1,
  csParsed = 2,
  csPrepared = 3,
  csBound = 4,
  csExecuteFetchAll = 5,
  csExecuting = 6,
  csExecuted = 7,
  csFetching = 8,
  csFetchingAll = 9,
  csFetched = 10,
};

// Zero is qtUnparsed, so a type left at zero reads as not parsed yet.
enum TParsedSQLType : uint8_t {
  qtUnparsed = 0,
  qtUnknown = 1,
  qtSelect = 2,
  qtCursor = 3,
  qtInsert = 4,
  qtUpdate = 5,
  qtDelete = 6,
  qtInsertReturning = 7,
  qtUpdateReturning = 8,
  qtExecuteBlock = 9,
  qtCreate = 10,
  qtDrop = 11,
  qtCallProc = 12,
  qtSelectProc = 13,
  qtSelectInto = 14,
  qtDeleteReturning = 15,
  qtInsertOnConflict = 16,
  qtUpdateOrInsert = 17,
  qtInsertOnConflictReturning = 18,
  qtCopyIn = 19,
  qtCopyOut = 20,
  qtMerge = 21,
};

// A set holds an option as the bit 1 shifted left by its value. sqDistinctFrom (0) is the mask
// 0x01.
enum TParsedSQLOption : uint8_t { sqDistinctFrom = 0 };
// Set of TParsedSQLOption, one bit per value.
using TParsedSQLOptions = uint8_t;

// Stored as the byte of the explicit number; the numbers run 0 to 5 with ilCustom last.
enum TCRIsolationLevel : uint8_t {
  ilReadCommitted = 0,
  ilReadUnCommitted = 1,
  ilRepeatableRead = 2,
  ilIsolated = 3,
  ilSnapshot = 4,
  ilCustom = 5,
};

// As with the other enumerations, each value is its explicit ordinal. A writer's OrdinalOf
// supplies only the low byte.
enum TTimeKind : uint8_t { tkLocal = 0, tkUTC = 1 };
enum TCommandType : uint8_t { ctUnknown = 0, ctStatement = 1, ctCursor = 2 };
enum TParamDirection : uint8_t {
  pdUnknown = 0,
  pdInput = 1,
  pdOutput = 2,
  pdInputOutput = 3,
  pdResult = 4,
};
enum TCRTransactionAction : uint8_t { taCommit = 0, taRollback = 1 };
enum TIdentCase : uint8_t { icUpper = 0, icLower = 1, icMixed = 2, icMixedCaseSensitive = 3 };
enum TFieldOrigins : uint8_t {
  foNone = 0,
  foField = 1,
  foTableAndField = 2,
  foTableAliasAndField = 3,
};
enum TSmartFetchState : uint8_t { sfNone = 0, sfMetaInfo = 1, sfKeyOnly = 2, sfDataByKey = 3 };
enum TFetchedStatus : uint8_t { fsNotFetched = 0, fsFetched = 1, fsFree = 2 };

// ---- Value conventions ----
//
// Writers convert the variant: text with AsString, switches with AsBoolean,
// counts with AsInteger, ordinals with OrdinalOf (64-bit, low byte kept).
// Readers answer text, Boolean and 32-bit kinds, ordinals as 64-bit
// integers (OrdinalVariant), and the fixed answers 0 and 2 as an 8-bit and a
// 64-bit integer.

inline uint8_t OrdinalOf(const Variant& Value) { return static_cast<uint8_t>(Value.AsInt64()); }
// Ordinals go out widened to 64 bits and come back in through OrdinalOf, which keeps only the low
// byte. For example, foTableAndField goes out as int64 2 and reads back as 2. An incoming 259 also
// reads as 3 (foTableAliasAndField).
inline Variant OrdinalVariant(uint8_t Value) { return Variant(static_cast<int64_t>(Value)); }
// The conventions' fixed answer 0, typed as an 8-bit integer rather than the 64-bit form that
// OrdinalVariant gives.
inline Variant FixedZeroVariant() { return Variant(static_cast<int8_t>(0)); }

// An id nobody in the chain answers: a plain exception
// "Internal error in <Operation>.\r\nInvalid Prop: <id>", where Operation
// names the family's base ("TCRConnection.SetProp").
[[noreturn]] void RaiseInvalidProp(const char* Operation, int32_t Prop);
