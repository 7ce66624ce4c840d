// Message texts shared by the data-access layers.
#pragma once

inline constexpr const char* SDateEncodeError = "Invalid argument to date encode";
inline constexpr const char* SFieldNotBlob = "Field is not BLOB";
