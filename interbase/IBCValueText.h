// The text a number, a Boolean, a date or a time for a text parameter goes
// as, and the room it meets there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/Variant.h"

class TIBCParamDesc;

// The text the server makes of a value of DataType (a number, a Boolean, a
// date or a time) converted into text, in the given dialect: ASCII, and the
// value sent as this text is stored as when it travelled in its own type,
// wherever the text fits (a double to its 16 significant digits, as the
// server writes one; a date or a time through DateTimeText's server form).
std::string ServerValueText(uint16_t DataType, const Variant& Value, int32_t Dialect);

// The bytes of Text the parameter takes within Slot bytes: all of them, or
// its room where the rest is only the set's pad; anything longer is refused
// (SParamStringTruncated), never cut.
size_t TextLengthInRoom(const TIBCParamDesc& Param, std::string_view Text, size_t Slot);
// Refuses a text of Length bytes, more than the parameter's room within Slot
// holds and not only pad beyond it, with TextLengthInRoom's error.
[[noreturn]] void RefuseTextLength(const TIBCParamDesc& Param, size_t Length, size_t Slot);
