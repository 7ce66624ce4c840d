// Message texts of the InterBase provider.
#pragma once

// The client library binding.
inline constexpr const char* SCannotLoadLibrary = "Cannot load library: ";
inline constexpr const char* SCannotLoadClientLibrary = "Cannot load client library: ";
inline constexpr const char* SGDSNotLinked = "GDS function is not linked";

// Descriptor areas.
inline constexpr const char* SSQLVARNameTooLong =
    "A descriptor area name is %d bytes long; the field holds at most %d";
