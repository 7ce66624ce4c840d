// Message texts of the InterBase provider.
#pragma once

// The client library binding.
inline constexpr const char* SCannotLoadLibrary = "Cannot load library: ";
// Then the library as ShownClientLibrary names it, and the loader's reason.
inline constexpr const char* SCannotLoadClientLibrary = "Cannot load the client library ";
// Fixed text with no placeholder, unlike the two load messages above it, which are completed by
// appending text after their trailing space.
inline constexpr const char* SGDSNotLinked = "GDS function is not linked";

// Parameter blocks.
inline constexpr const char* SUnsupportedDPBConstant = "Unsupported DPB constant (isc_dpb_%s)";
// The %s shows the constant exactly as it was written, with no isc_dpb_ prefix added as the
// unsupported form adds one.
inline constexpr const char* SUnknownDPBConstant = "Unknown DPB constant (%s)";
// The transaction block's pair mirrors the DPB pair: the unsupported form puts isc_tpb_ before the
// name, and the unknown form prints the name as given.
inline constexpr const char* SUnsupportedTPBConstant = "Unsupported TPB constant (isc_tpb_%s)";
inline constexpr const char* SUnknownTPBConstant = "Unknown TPB constant (%s)";
// A block item's length is one byte; the value never appears in the message.
inline constexpr const char* SParamValueTooLong =
    "The value of %s is %d bytes long; a parameter block item holds at most 255";
// %d counts the whole block as built, not one item, so it can pass 255 without any single item
// doing so.
inline constexpr const char* SParamBlockTooLong =
    "The parameter block is %d bytes long; the client takes at most 32767";
// A connection's value past what its item or the client holds, named by its
// key (or the keys making the database path); never the value.
inline constexpr const char* SKeyValueTooLong =
    "Invalid connection parameter or value: %s (its value is %d bytes long; a parameter block "
    "item holds at most 255)";
// Shares its opening words with the key message above, so a caller matching that prefix catches
// both; here %d is the composed path's length in bytes.
inline constexpr const char* SDatabasePathTooLong =
    "Invalid connection parameter or value: %s (the database path is %d bytes long; the client "
    "takes at most 32767)";

// Connections and transactions.
inline constexpr const char* SCannotPerformOpened =
    "Cannot perform this operation on an opened connection";
// CreateObject raises this for any data type other than dtArray.
inline constexpr const char* SInvalidObjectType = "Invalid object type";
inline constexpr const char* SNoConnectionsInTransaction =
    "There are no connections in the transaction";
inline constexpr const char* SClosedConnectionInTransaction =
    "Can't start transaction with closed connection";
inline constexpr const char* SUnsupportedIsolationLevel = "Unsupported transaction isolation level";
inline constexpr const char* SUnsupportedTransactionIdLength =
    "Unsupported length of TransactionID (isc_info_tra_id)";
// %s echoes the refused name in full, and the rest of the text states the accepted form, so one
// message both shows and explains the refusal.
inline constexpr const char* SInvalidCharsetName =
    "Invalid character set name: %s (a character set is named by up to 31 letters, digits "
    "and \"_\")";
inline constexpr const char* SInvalidSavepointName =
    "Invalid savepoint name: %s (a savepoint is named by an identifier)";
// As with character sets and savepoints, %s holds the name as given; a package and member name is
// the one form accepted here beyond identifiers.
inline constexpr const char* SInvalidProcName =
    "Invalid procedure name: %s (a procedure is named by an identifier, a quoted identifier or "
    "a package and member name)";

// Events.
inline constexpr const char* SEventsNotSupported =
    "Sending events is supported starting with Firebird 2";
// %d is the greatest length allowed, not the length of the name that was refused.
inline constexpr const char* SEventNameTooLong =
    "Event name is too long. Maximum event name length is %d";

// Arrays ("dimesions" is spelled as callers have always seen it).
inline constexpr const char* SInvalidTableName = "Invalid table name";
inline constexpr const char* SInvalidColumnName = "Invalid column name";
inline constexpr const char* SCantDisableArrayCache = "Can't disable array cache";
inline constexpr const char* SArrayDimensionsDiffer = "Arrays dimesions are different";
// Each of the three bound and index messages takes the offending number in %d; the dimension,
// variant and value messages take none.
inline constexpr const char* SArrayLowBoundOutOfBounds = "Array low bound out of bounds (%d)";
inline constexpr const char* SArrayHighBoundOutOfBounds = "Array high bound out of bounds (%d)";
inline constexpr const char* SArrayIndexOutOfBounds = "Array index out of bounds (%d)";
inline constexpr const char* SInvalidArrayDimension = "Array dimension is not valid";
inline constexpr const char* SVariantNotArray = "Variant does not contain an array";
inline constexpr const char* SInvalidValue = "Invalid value";

// Descriptor areas.
inline constexpr const char* SSQLVARNameTooLong =
    "A descriptor area name is %d bytes long; the field holds at most %d";

// Commands.
inline constexpr const char* SEmptySQLStatement = "SQL statement cannot be empty";
// No place is named: the text may be a password.
inline constexpr const char* SNullInClientText =
    "%s contains a null character; nothing was sent";
inline constexpr const char* SSQLInfoError = "SQL information exception";
inline constexpr const char* SUnsupportedSQLType = "Unsupported SQL type";
inline constexpr const char* SConnectionNotDefined = "Connection is not defined";
inline constexpr const char* SInvalidArgument = "Invalid %s argument";
inline constexpr const char* SConnectionClosed =
    "Cannot perform this operation on an closed connection";
// %s takes the client library's name; ComposePath raises this for a Database that names no server,
// before any client call, so the forked process gets this text instead of a call into the library.
inline constexpr const char* SForkedLocalDatabase =
    "This process is a fork of one that had loaded the client library %s (it opens a local "
    "database inside the process): an attachment to a local database here would share the "
    "state that library had in the other process at the fork, and could hang or abort "
    "either process. Connect through a server (name it before the path in Database, as in "
    "localhost:/data/shop.gdb), or start the process afresh instead of by a fork (Python's "
    "multiprocessing: the spawn or forkserver start method)";
inline constexpr const char* STransactionNotAssigned = "Transaction not assigned";
inline constexpr const char* SCursorNotOpened = "Cursor must be opened";
inline constexpr const char* SNotRowsStatement = "Can't execute statement that doesn't return dataset";

// Parameters and time-zone values.
inline constexpr const char* SUnknownValueType = "Unknown value type";
inline constexpr const char* STimeStampTZNotCreated =
    "The TIBCTimeStampTZ object was not created. Please check the DataType of the object";
inline constexpr const char* STimeStampTZPrefix = "TIBCTimeStampTZ object. ";
// %d is the zone id as received; the name message below echoes the zone name in %s instead.
inline constexpr const char* SInvalidTimeZoneId = "Invalid Time Zone ID: (%d)";
inline constexpr const char* SInvalidTimeZoneName = "Invalid Time Zone Name: %s";
// %s takes the sign and the two %.2d fields the hours and minutes, each zero-padded to two digits:
// sign "-", hours 5 and minutes 30 print as -05 and 30.
inline constexpr const char* SInvalidTimeZoneOffset =
    "Invalid Time Zone offset: %s%.2d:%.2d: - must use format +/-hours:minutes and be between "
    "-14:00 and +14:00";
// The four %d fields print plain integers with no padding, unlike the offset message: 25, 0, 0 and
// 0 print as 25:0:0.0.
inline constexpr const char* SInvalidTimeSpec = "%d:%d:%d.%d is not a valid time specification";
inline constexpr const char* SInvalidDataConversion = "Invalid data conversion";

// Parameter binding.
inline constexpr const char* SUnknownParamDataType = "Unknown data type of parameter %s";
// Never written past the slot: the caller learns what did not fit.
inline constexpr const char* SParamStringTruncated =
    "String value of parameter %s is %d bytes long; the parameter holds at most %d bytes";
// %s names the parameter whose blob value was refused.
inline constexpr const char* SBlobParamsNotSupported =
    "BLOB parameters are not supported yet (parameter %s)";
