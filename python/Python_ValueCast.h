// A stored value under a typecast: the one reading of each pair of stored
// kind and target, asked alike by the fetch and by the values a statement
// returns (RETURNING, EXECUTE PROCEDURE, callproc).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/CRTimeStamp.h"
#include "python/Python_DataTypeMap.h"
#include "python/Python_Types.h"

class TPythonCursor;
struct TPythonTextCodec;

// How a value of a stored kind reads under a typecast's target.
enum class TCastRoad : uint8_t {
  Stored,     // no converter for the pair: the value reads as its own kind
  Stamp,      // a date, time or date-time into a date or time target, exactly
  StampText,  // a date, time or date-time as the module's text
  TextMoment, // a text or text BLOB as a date, a time or a date-time, to the microsecond
  BytesText,  // a varying byte array as text: to its length, zero bytes and all
  Converter,  // the typecast's converter
};

// The road of a value stored as Stored under a rule for Target; Converter:
// whether the record store has a converter for the pair (without one a
// rule leaves the value as it is).
TCastRoad CastRoad(uint16_t Stored, uint16_t Target, bool Converter);

// The length of the value a typecast's converter made for Target from a
// value stored as Stored, given the Length its reading had so far (the
// target's room, for a fixed-size target): a number's, date's or time's
// image in a byte array is its own width, cut to that room.
int32_t CastValueLength(uint16_t Stored, uint16_t Target, int32_t Length);

// A varying byte array's Length bytes at Bytes as text, cut to Limit bytes
// (0 or less: no cut): only a fixed field has a pad to drop.
PyObject* ReadBytesText(TPythonCursor& Cursor, const void* Bytes, int32_t Length, int32_t Limit,
                        const TPythonTextCodec* Codec);

// A text stored as Stored (a text kind or a text BLOB; Value and Length as
// a record or a returned value holds it) on the TextMoment road, as an
// object of Kind (a date, a time or a date-time): each takes its part of the
// one instant the text reads as (ReadDateTimeText), and a text that reads
// as none gives the zero value of each, 1899-12-30 at midnight. A null
// BLOB reads as None.
PyObject* ReadTextMoment(TPythonCursor& Cursor, const void* Value, uint16_t Stored,
                         int32_t Length, TPythonType Kind);

// A date, time or date-time stored as Stored (its moment in Stamp, the
// fraction in microseconds) on the Stamp or StampText road, as an object of
// Kind; Limit cuts the text (0 or less: no cut).
PyObject* ReadStampCast(TPythonCursor& Cursor, TCastRoad Road, const TSQLTimeStamp& Stamp,
                        uint16_t Stored, TPythonType Kind, int32_t Limit);
