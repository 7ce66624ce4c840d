// Message texts shared by the data-access layers.
#pragma once

// EncodeDateTime throws this text unformatted as its EConvertError for any impossible date or time
// part, so it must keep no placeholder.
inline constexpr const char* SDateEncodeError = "Invalid argument to date encode";

// The type mapping: database type checks of mapping rules.
inline constexpr const char* SNotDefinedDBType = "Database type is not defined";
// One %s slot after the colon, so the formatter must be given exactly one string argument, which
// ends the message.
inline constexpr const char* SUnsupportedDBType = "Unsupported database type: %s";
// The escaped quotes put the argument between double quotes: an argument X reads Length can't be
// specified for the "X" database type. SInvalidDBScale below works the same way.
inline constexpr const char* SInvalidDBLength = "Length can't be specified for the \"%s\" database type";
inline constexpr const char* SInvalidDBScale = "Scale can't be specified for the \"%s\" database type";
inline constexpr const char* SUnknownDataType = "Unknown data type";

// The type mapping: conversion statuses; "%s" receives the source value as text.
inline constexpr const char* SBinaryTooLong = "Binary value is too long: %s";
inline constexpr const char* SStringTooLong = "String value is too long: %s";
inline constexpr const char* SDataTruncated = "Date or time value was truncated: %s";
inline constexpr const char* SFractionTruncated = "Fractional part was truncated: %s";
inline constexpr const char* SInvalidBinaryValue = "Invalid binary value: %s";
inline constexpr const char* SInvalidBlobValue = "Invalid blob value: %s";
inline constexpr const char* SInvalidDataMapping = "Value can't be converted: %s";
// Here %s opens the sentence, so the argument becomes its subject, as in the value-check texts
// from SInvalidBooleanValue to SInvalidNumericValue.
inline constexpr const char* SInvalidValueScale = "%s has invalid scale";
inline constexpr const char* SValueTooLong = "Value is too long: %s";
inline constexpr const char* SValueOutOfRange = "Value is out of range: %s";
inline constexpr const char* SInvalidBooleanValue = "%s is an invalid boolean value";
inline constexpr const char* SInvalidGUIDValue = "%s is an invalid GUID value";
inline constexpr const char* SInvalidIntervalValue = "%s is an invalid Interval value";
inline constexpr const char* SInvalidDateTimeValue = "%s is an invalid date or time value";
inline constexpr const char* SInvalidSQLTimeStampValue = "%s is an invalid SQLTimeStamp value";
inline constexpr const char* SInvalidIntegerValue = "%s is an invalid integer value";
inline constexpr const char* SInvalidNumericValue = "%s is an invalid numeric value";

// The record store, shared objects and blobs.
inline constexpr const char* SInvalidSharedObject = "Invalid SharedObject";
inline constexpr const char* SInvalidBlob = "Invalid BLOB";
inline constexpr const char* SBlobMustBeCached = "Blob must be in cached mode";
inline constexpr const char* SFieldNotBlob = "Field is not BLOB";

// The data-access core: property ids, unsupported features, transaction state.
inline constexpr const char* SInternalErrorInvalidValue = "Internal error in %s.\r\nInvalid %s: %s";
inline constexpr const char* SOperationNotSupported = "Operation is not supported by the database";
inline constexpr const char* SNotInTransaction = "Can't perform operation on inactive transaction";
inline constexpr const char* SInTransaction = "Can't perform operation on active transaction";

// Commands and their parameters.
inline constexpr const char* SInvalidIndex = "Array index out of range";
// The text is split over two source lines only; it is one literal with no placeholder.
inline constexpr const char* SInvalidBatchOperation =
    "The SQL statement is not allowable for a bulk operation";
inline constexpr const char* SInvalidBatchParameters = "Invalid batch parameters count";

// Connection strings.
inline constexpr const char* SConnectParamNameMissing = "Connection parameter name missing";
// The argument follows the colon, so the repeated parameter's name ends the message.
inline constexpr const char* SConnectParamAddedTwice = "Connection parameter can't be added twice: %s";
inline constexpr const char* SConnectParamNameUnknown = "Connection parameter name is unknown: %s";
inline constexpr const char* SConnectParamNameInvalid = "invalid param name: %s";
// The key, or "Key=number" (never a value's text), then why on a line of its own.
inline constexpr const char* SConnectParamInvalid = "Invalid connection parameter or value:\r\n  %s";
// The \r\n puts the parameter on a line of its own under the heading, as SConnectParamInvalid
// does, but without its indentation.
inline constexpr const char* SConnectParamInternalError = "Internal error\r\nConnection parameter: %s";
// These three texts and the conversion texts below take no argument, so they can be raised as
// given without formatting.
inline constexpr const char* SValueEmpty = "Value can't be Empty";
inline constexpr const char* SValueNull = "Value can't be Null";
inline constexpr const char* SValueUnknown = "Value can't be Unknown";
inline constexpr const char* SNotOrdinalValue = "Could not convert into ordinal value";
inline constexpr const char* SNotBooleanValue = "Could not convert into boolean value";
inline constexpr const char* SNotEnumValue = "Could not convert into enumeration";
inline constexpr const char* SUnknownParamType = "Unknown parameter type";

// SQL information.
inline constexpr const char* STablesListIndexError = "List index (%d) out of bounds";

// Filter expressions and sort specifications of the record cache.
inline constexpr const char* SIllegalFilter = "Illegal filter expression";
// The field name sits between words without quotes: a field Name reads Field Name not found.
inline constexpr const char* SFieldNotFound = "Field %s not found";
// Takes no argument, so the malformed text itself is not shown in the message.
inline constexpr const char* SInvalidIndexFieldNames = "Invalid IndexFieldNames format!";

// Values of a data type that a provider cannot handle.
inline constexpr const char* SDataTypeNotSupported = "Data type is not supported";

// Smart fetch of the record set (ESmartFetchError).
inline constexpr const char* SSmartKeyFieldsNotFound = "Key fields not found";
inline constexpr const char* SSmartNoDataToFetch = "There is no data to fetch";
inline constexpr const char* SSmartOnlySelectAllowed = "Only SELECT statement is allowed";
// A single literal split over two lines; with no placeholder, neither dataset's fields are named
// in the message.
inline constexpr const char* SSmartFieldsDoNotCorrespond =
    "Fields of received result set do not correspond to fields of source dataset";
inline constexpr const char* SSmartRecordNotFound = "Record is not found";

// Metadata requests.
inline constexpr const char* SUnsupportedMetaDataKind = "Unsupported metadata kind";
