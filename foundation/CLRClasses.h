// The text encodings (one shared UTF-8 instance), the unmanaged-memory gateway
// Marshal, the growable 8-bit text buffer AnsiStringBuilder, and the
// argument error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Exceptions.h"
#include "runtime/Object.h"

using TBytes = std::vector<uint8_t>;

// A missing or unusable argument; the message names the argument.
IB_EXCEPTION_CLASS(ArgumentException, Exception)

// ---- Encodings ----

// Text to bytes and back. CharIndex counts from 1 in a string; Index and
// ByteIndex count from 0 in a byte array. Callers keep every range inside its
// string or array.
class Encoding : public TObject {
  IB_OBJECT_CLASS(Encoding, TObject)

public:
  Encoding() = default;
  Encoding(const Encoding&) = delete;
  Encoding& operator=(const Encoding&) = delete;
  ~Encoding() override = default;

  virtual TBytes GetBytes(const std::string& s) const;
  virtual int32_t GetBytesInto(const std::string& s, int32_t charIndex, int32_t charCount,
                               TBytes& bytes, int32_t byteIndex) const;
  virtual TBytes GetWideBytes(const std::u16string& ws) const;
  virtual int32_t GetWideBytesInto(const std::u16string& ws, int32_t charIndex,
                                   int32_t charCount, TBytes& bytes, int32_t byteIndex) const;
  virtual std::string GetString(const TBytes& bytes) const;
  virtual std::string GetStringRange(const TBytes& bytes, int32_t index, int32_t count) const;
  virtual std::u16string GetWideString(const TBytes& bytes) const;
  virtual std::u16string GetWideStringRange(const TBytes& bytes, int32_t index,
                                            int32_t count) const;
  virtual int32_t GetMaxByteCount(int32_t charCount) const { return charCount; }
  virtual int32_t GetMaxCharCount(int32_t byteCount) const { return byteCount; }

  // The one shared UTF-8 instance; Default and UTF8 are the same object.
  static const Encoding* Default();
  static const Encoding* UTF8() { return Default(); }

  bool IsSingleByte = false;
};

// UTF-8: 8-bit strings already hold UTF-8 and are copied byte for byte; UTF-16
// text is converted, unpaired surrogates dropped, malformed UTF-8 read as '?'.
class UTF8Encoding : public Encoding {
  IB_OBJECT_CLASS(UTF8Encoding, Encoding)

public:
  UTF8Encoding() = default;

  TBytes GetBytes(const std::string& s) const override;
  int32_t GetBytesInto(const std::string& s, int32_t charIndex, int32_t charCount,
                       TBytes& bytes, int32_t byteIndex) const override;
  TBytes GetWideBytes(const std::u16string& ws) const override;
  // Raises "Invalid buffer length", writing nothing, when bytes is too short.
  int32_t GetWideBytesInto(const std::u16string& ws, int32_t charIndex, int32_t charCount,
                           TBytes& bytes, int32_t byteIndex) const override;
  std::string GetString(const TBytes& bytes) const override;
  std::string GetStringRange(const TBytes& bytes, int32_t index, int32_t count) const override;
  std::u16string GetWideString(const TBytes& bytes) const override;
  std::u16string GetWideStringRange(const TBytes& bytes, int32_t index,
                                    int32_t count) const override;
  int32_t GetMaxByteCount(int32_t charCount) const override { return charCount * 3; }
};

// The start-up step of this component: creates the shared encoding.
void CLRClassesInit();

// ---- Unmanaged memory ----

// Blocks from the process heap, and byte copies at a signed byte offset.
// Nothing here checks a pointer, range or offset: callers keep them valid.
class Marshal {
public:
  Marshal() = delete;

  // A Size of 0 still yields a valid, distinct block. Raises EOutOfMemory.
  static void* AllocHGlobal(intptr_t size);
  // Content survives up to the smaller size; the block may move. On
  // EOutOfMemory the old block is still valid and still the caller's.
  static void* ReAllocHGlobal(void* ptr, intptr_t newSize);
  static void FreeHGlobal(void* ptr) noexcept;
  // Marks the end of use of a pointer into a string's or array's own storage.
  static void ReleasePtr(void*) noexcept {}
  // Least significant byte first; ptr need not be aligned.
  static void WriteInt64(void* ptr, int64_t value) noexcept;
  // Count <= 0 copies nothing; overlapping ranges are copied correctly.
  static void CopyFromPtr(const void* source, int32_t sourceOffset, void* dest,
                          int32_t count) noexcept;
  static void CopyToPtr(const void* source, void* dest, int32_t destOffset,
                        int32_t count) noexcept;
};

// ---- String builder ----

// Growable 8-bit text, copied byte for byte. When an append of N characters
// does not fit the free room, the capacity becomes N + Length + old capacity / 2.
class AnsiStringBuilder : public TObject {
  IB_OBJECT_CLASS(AnsiStringBuilder, TObject)

public:
  explicit AnsiStringBuilder(int32_t capacity = 0);

  int32_t Length() const noexcept { return length_; }
  int32_t Capacity() const noexcept { return static_cast<int32_t>(chars_.size()); }

  void Append(const std::string& s);
  void AppendBuf(const void* ptr, int32_t offset, int32_t count);
  void AppendChar(char c);
  void AppendBuilder(const AnsiStringBuilder* sb);
  // Shortens or clears the text (it may also enlarge the buffer, by the
  // append rule with NewLength as the count).
  void SetLength(int32_t newLength);
  std::string ToString() const { return std::string(chars_.data(), length_); }

private:
  void Reserve(int32_t count);

  std::vector<char> chars_;
  int32_t length_ = 0;
};
