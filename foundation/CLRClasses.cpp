// The UTF-8 encoding, Marshal and AnsiStringBuilder.
#include "foundation/CLRClasses.h"

#include <cstdlib>
#include <cstring>

#include "runtime/Exceptions.h"
#include "runtime/Unicode.h"

// ---- Encoding ----

TBytes Encoding::GetBytes(const std::string&) const { RaiseAbstract("GetBytes", true); }

// Like every Encoding method here, this raises through RaiseAbstract; only a subclass such as
// UTF8Encoding gives it a body.
int32_t Encoding::GetBytesInto(const std::string&, int32_t, int32_t, TBytes&, int32_t) const {
  RaiseAbstract("GetBytesInto", true);
}

TBytes Encoding::GetWideBytes(const std::u16string&) const {
  RaiseAbstract("GetWideBytes", true);
}

int32_t Encoding::GetWideBytesInto(const std::u16string&, int32_t, int32_t, TBytes&,
                                   int32_t) const {
  RaiseAbstract("GetWideBytesInto", true);
}

std::string Encoding::GetString(const TBytes&) const { RaiseAbstract("GetString", true); }

std::string Encoding::GetStringRange(const TBytes&, int32_t, int32_t) const {
  RaiseAbstract("GetStringRange", true);
}

std::u16string Encoding::GetWideString(const TBytes&) const {
  RaiseAbstract("GetWideString", true);
}

std::u16string Encoding::GetWideStringRange(const TBytes&, int32_t, int32_t) const {
  RaiseAbstract("GetWideStringRange", true);
}

const Encoding* Encoding::Default() {
  // Built on first use (the start-up list makes that happen at load) and
  // never changed afterwards, so every thread may share it.
  static const UTF8Encoding instance;
  return &instance;
}

// Calling Default here only forces the shared instance to be built during start-up.
void CLRClassesInit() { Encoding::Default(); }

// ---- UTF8Encoding ----

TBytes UTF8Encoding::GetBytes(const std::string& s) const { return TBytes(s.begin(), s.end()); }

int32_t UTF8Encoding::GetBytesInto(const std::string& s, int32_t charIndex, int32_t charCount,
                                   TBytes& bytes, int32_t byteIndex) const {
  if (charCount < 1) return 0;
  // charIndex counts from one, so charIndex 1 with charCount 3 copies s[0..2] to
  // bytes[byteIndex..byteIndex+2]. The caller must size bytes for this, and the text is copied
  // unchanged as UTF-8.
  std::memcpy(bytes.data() + byteIndex, s.data() + (charIndex - 1), charCount);
  return charCount;
}

TBytes UTF8Encoding::GetWideBytes(const std::u16string& ws) const {
  std::string utf8 = Utf16ToUtf8(ws);
  return TBytes(utf8.begin(), utf8.end());
}

int32_t UTF8Encoding::GetWideBytesInto(const std::u16string& ws, int32_t charIndex,
                                       int32_t charCount, TBytes& bytes,
                                       int32_t byteIndex) const {
  // The source range is cut to what the string holds.
  std::u16string_view units(ws);
  // A charIndex below 1 counts as 1, and the count is cut to the string's end. For three units,
  // charIndex 2 with charCount 10 converts units 1 and 2; a negative count converts nothing.
  size_t start = charIndex < 1 ? 0 : static_cast<size_t>(charIndex - 1);
  if (start > units.size()) start = units.size();
  size_t count = charCount < 0 ? 0 : static_cast<size_t>(charCount);
  std::string utf8 = Utf16ToUtf8(units.substr(start, count));
  if (byteIndex < 0 || bytes.size() < static_cast<size_t>(byteIndex) + utf8.size())
    throw Exception("Invalid buffer length");
  // An empty array has no storage to copy into, not even zero bytes.
  if (!utf8.empty()) std::memcpy(bytes.data() + byteIndex, utf8.data(), utf8.size());
  // The result counts bytes, not characters, so non-ASCII text returns more than charCount.
  return static_cast<int32_t>(utf8.size());
}

std::string UTF8Encoding::GetString(const TBytes& bytes) const {
  return GetStringRange(bytes, 0, static_cast<int32_t>(bytes.size()));
}

std::string UTF8Encoding::GetStringRange(const TBytes& bytes, int32_t index, int32_t count) const {
  if (count == 0) return std::string();
  // Here index counts from zero, unlike GetBytesInto, and the bytes are taken as text without
  // conversion.
  return std::string(reinterpret_cast<const char*>(bytes.data()) + index, count);
}

std::u16string UTF8Encoding::GetWideString(const TBytes& bytes) const {
  return GetWideStringRange(bytes, 0, static_cast<int32_t>(bytes.size()));
}

std::u16string UTF8Encoding::GetWideStringRange(const TBytes& bytes, int32_t index,
                                                int32_t count) const {
  if (count == 0) return std::u16string();
  return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()) + index, count));
}

// ---- Marshal ----

void* Marshal::AllocHGlobal(intptr_t size) {
  // A size of zero or below allocates one byte, so a usable pointer always comes back. Allocation
  // failure raises EOutOfMemory.
  void* p = std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
  if (!p) throw EOutOfMemory(SOutOfMemory);
  return p;
}

void* Marshal::ReAllocHGlobal(void* ptr, intptr_t newSize) {
  // When realloc fails, the old block stays allocated and unchanged while the exception
  // propagates.
  void* p = std::realloc(ptr, newSize > 0 ? static_cast<size_t>(newSize) : 1);
  if (!p) throw EOutOfMemory(SOutOfMemory);
  return p;
}

void Marshal::FreeHGlobal(void* ptr) noexcept { std::free(ptr); }

void Marshal::WriteInt64(void* ptr, int64_t value) noexcept {
  uint64_t v = static_cast<uint64_t>(value);
  auto* out = static_cast<uint8_t*>(ptr);
  // Bytes are written lowest first whatever the platform's order, so 0x0102 becomes 02 01 followed
  // by six zeros; no alignment is needed.
  for (int i = 0; i < 8; ++i, v >>= 8) out[i] = static_cast<uint8_t>(v);
}

void Marshal::CopyFromPtr(const void* source, int32_t sourceOffset, void* dest,
                          int32_t count) noexcept {
  // memmove allows the two ranges to overlap. A count of zero or below does nothing.
  if (count > 0) std::memmove(dest, static_cast<const uint8_t*>(source) + sourceOffset, count);
}

void Marshal::CopyToPtr(const void* source, void* dest, int32_t destOffset,
                        int32_t count) noexcept {
  if (count > 0) std::memmove(static_cast<uint8_t*>(dest) + destOffset, source, count);
}

// ---- AnsiStringBuilder ----

AnsiStringBuilder::AnsiStringBuilder(int32_t capacity)
    : chars_(capacity > 0 ? static_cast<size_t>(capacity) : 0) {}

void AnsiStringBuilder::Reserve(int32_t count) {
  int32_t capacity = Capacity();
  // Growth adds half the old capacity as slack. With capacity 100, length 90 and count 20, the
  // buffer becomes 20+90+50 = 160.
  if (capacity - length_ < count) chars_.resize(count + length_ + capacity / 2);
}

void AnsiStringBuilder::Append(const std::string& s) {
  AppendBuf(s.data(), 0, static_cast<int32_t>(s.size()));
}

void AnsiStringBuilder::AppendBuf(const void* ptr, int32_t offset, int32_t count) {
  if (count <= 0) return;
  Reserve(count);
  std::memcpy(chars_.data() + length_, static_cast<const char*>(ptr) + offset, count);
  length_ += count;
}

void AnsiStringBuilder::AppendChar(char c) {
  int32_t capacity = Capacity();
  // With capacity 100 and length 100, the buffer grows to 151; an empty builder with no storage
  // grows to 1.
  if (length_ >= capacity) chars_.resize(capacity / 2 + length_ + 1);
  chars_[length_++] = c;
}

void AnsiStringBuilder::AppendBuilder(const AnsiStringBuilder* sb) {
  if (!sb) return;
  if (sb == this) {
    // Our own buffer may move while it grows: copy the text first.
    Append(ToString());
    return;
  }
  // Only the other builder's text is copied, not its spare capacity.
  AppendBuf(sb->chars_.data(), 0, sb->length_);
}

void AnsiStringBuilder::SetLength(int32_t newLength) {
  Reserve(newLength);
  // Shrinking keeps the storage, so SetLength(0) empties the text for reuse without freeing
  // memory.
  length_ = newLength;
}
