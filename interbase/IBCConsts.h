// Message texts of the InterBase provider.
#pragma once

// The client library binding.
inline constexpr const char* SCannotLoadLibrary = "Cannot load library: ";
inline constexpr const char* SCannotLoadClientLibrary = "Cannot load client library: ";
inline constexpr const char* SGDSNotLinked = "GDS function is not linked";

// Parameter blocks.
inline constexpr const char* SUnsupportedDPBConstant = "Unsupported DPB constant (isc_dpb_%s)";
inline constexpr const char* SUnknownDPBConstant = "Unknown DPB constant (%s)";
inline constexpr const char* SUnsupportedTPBConstant = "Unsupported TPB constant (isc_tpb_%s)";
inline constexpr const char* SUnknownTPBConstant = "Unknown TPB constant (%s)";
// A block item's length is one byte; the value never appears in the message.
inline constexpr const char* SParamValueTooLong =
    "The value of %s is %d bytes long; a parameter block item holds at most 255";
inline constexpr const char* SParamBlockTooLong =
    "The parameter block is %d bytes long; the client takes at most 32767";

// Connections and transactions.
inline constexpr const char* SCannotPerformOpened =
    "Cannot perform this operation on an opened connection";
inline constexpr const char* SInvalidObjectType = "Invalid object type";
inline constexpr const char* SNoConnectionsInTransaction =
    "There are no connections in the transaction";
inline constexpr const char* SClosedConnectionInTransaction =
    "Can't start transaction with closed connection";
inline constexpr const char* SUnsupportedIsolationLevel = "Unsupported transaction isolation level";
inline constexpr const char* SUnsupportedTransactionIdLength =
    "Unsupported length of TransactionID (isc_info_tra_id)";
inline constexpr const char* SInvalidSavepointName =
    "Invalid savepoint name: %s (a savepoint is named by an identifier)";

// Descriptor areas.
inline constexpr const char* SSQLVARNameTooLong =
    "A descriptor area name is %d bytes long; the field holds at most %d";
