// The helpers that store a converter's result under the length protocol:
// text into records and heap chunks, bytes into heap chunks and blobs, text
// out of blobs, GUID text, and the raw bytes of a variant.
#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/CRFunctions.h"
#include "foundation/MemUtils.h"
#include "runtime/Text.h"
#include "runtime/Unicode.h"
#include "typemap/CRDataTypeMap.h"

namespace {

constexpr const char* kComponent = "CRDataTypeMap";

// Count bytes from Source + Offset; an empty value may come without a source.
void CopyFrom(const void* Source, int64_t Offset, void* Dest, size_t Count) {
  if (Count > 0) std::memcpy(Dest, static_cast<const uint8_t*>(Source) + Offset, Count);
}

int32_t MeasureText(const char* Source) { return static_cast<int32_t>(std::strlen(Source)); }
int32_t MeasureText(const char16_t* Source) { return WStrLen(Source); }

// How much of the source fits: SourceLen and DestLen become the units from
// the offsets on and the room; a cut sets Status and, unless errors are
// ignored, asks the caller to return at once (false).
bool Fit(int32_t SourceOffset, int32_t& SourceLen, int32_t DestOffset, int32_t& DestLen,
         bool IgnoreConvertErrors, TConvertStatus Cut, TConvertStatus& Status) {
  SourceLen -= SourceOffset;
  DestLen -= DestOffset;
  if (SourceLen <= DestLen) {
    DestLen = SourceLen;
    Status = csSuccess;
    return true;
  }
  Status = Cut;
  return IgnoreConvertErrors;
}

// The text copies measure a negative SourceLen from Source itself.
template <typename Ch>
bool FitText(const Ch* Source, int32_t SourceOffset, int32_t& SourceLen, int32_t DestOffset,
             int32_t& DestLen, bool IgnoreConvertErrors, TConvertStatus& Status) {
  if (SourceLen < 0) SourceLen = MeasureText(Source);
  return Fit(SourceOffset, SourceLen, DestOffset, DestLen, IgnoreConvertErrors, csStringTruncated,
             Status);
}

template <typename Ch>
TConvertStatus CopyChars(const Ch* Source, int32_t SourceOffset, int32_t& SourceLen, Ch* Dest,
                         int32_t DestOffset, int32_t& DestLen, bool IgnoreConvertErrors) {
  TConvertStatus status;
  if (!FitText(Source, SourceOffset, SourceLen, DestOffset, DestLen, IgnoreConvertErrors, status))
    return status;
  if (DestLen >= 0) {
    // memcpy: UTF-16 units in a record need not be aligned.
    CopyFrom(Source, int64_t(SourceOffset) * sizeof(Ch), Dest + DestOffset,
             size_t(DestLen) * sizeof(Ch));
    const Ch nul = 0;
    std::memcpy(Dest + DestOffset + DestLen, &nul, sizeof(Ch));
  }
  DestLen += DestOffset;
  return status;
}

// A new chunk of Size bytes that keeps the first Keep bytes of the old
// chunk's data (behind Skip bytes of header in both); the old one is given back.
uint8_t* RenewChunk(TStringHeap* StringHeap, void*& Dest, int32_t Size, int32_t Skip,
                    int32_t Keep) {
  auto* chunk = static_cast<uint8_t*>(StringHeap->NewBuf(Size));
  if (Dest) {
    if (Keep > 0)
      std::memcpy(chunk + Skip, static_cast<const uint8_t*>(Dest) + Skip, size_t(Keep));
    StringHeap->DisposeBuf(Dest);
  }
  Dest = chunk;
  return chunk;
}

template <typename Ch>
TConvertStatus CopyCharsToHeap(TStringHeap* StringHeap, const Ch* Source, int32_t SourceOffset,
                               int32_t& SourceLen, void*& Dest, int32_t DestOffset,
                               int32_t& DestLen, bool IgnoreConvertErrors) {
  TConvertStatus status;
  if (!FitText(Source, SourceOffset, SourceLen, DestOffset, DestLen, IgnoreConvertErrors, status))
    return status;
  if (DestLen >= 0) {
    const int32_t unit = sizeof(Ch);
    uint8_t* chunk = RenewChunk(StringHeap, Dest, (DestOffset + DestLen + 1) * unit, 0,
                                DestOffset * unit);
    CopyFrom(Source, int64_t(SourceOffset) * unit, chunk + DestOffset * unit,
             size_t(DestLen) * unit);
    std::memset(chunk + (DestOffset + DestLen) * unit, 0, unit);
  }
  DestLen += DestOffset;
  return status;
}

// Bytes into a new chunk: behind a 16-bit length word of the whole value
// (LengthWord), or followed by one spare byte that is never written. A
// negative DestLen (an offset beyond the capacity, or a negative SourceLen)
// allocates and copies nothing.
TConvertStatus CopyBytesToChunk(TStringHeap* StringHeap, const void* Source, int32_t SourceOffset,
                                int32_t& SourceLen, void*& Dest, int32_t DestOffset,
                                int32_t& DestLen, bool IgnoreConvertErrors, bool LengthWord) {
  TConvertStatus status;
  // Bytes are never measured.
  if (!Fit(SourceOffset, SourceLen, DestOffset, DestLen, IgnoreConvertErrors, csBinaryTruncated,
           status))
    return status;
  if (DestLen >= 0) {
    const int32_t header = LengthWord ? 2 : 0;
    uint8_t* chunk =
        RenewChunk(StringHeap, Dest, DestOffset + DestLen + (LengthWord ? 2 : 1), header, DestOffset);
    if (LengthWord) {
      const uint16_t length = static_cast<uint16_t>(DestOffset + DestLen);
      std::memcpy(chunk, &length, 2);
    }
    CopyFrom(Source, SourceOffset, chunk + header + DestOffset, size_t(DestLen));
  }
  DestLen += DestOffset;
  return status;
}

// Reads up to DestLen - DestOffset units (-1: all) of the SourceLen units
// from SourceOffset on.
template <typename Text>
TConvertStatus ReadBlob(TBlob* Blob, int32_t& SourceOffset, int32_t& SourceLen,
                        int32_t DestOffset, int32_t DestLen, Text& Result) {
  using Ch = typename Text::value_type;
  const int32_t room = DestLen - DestOffset;
  int32_t count;
  TConvertStatus status;
  if (room == -1 || room >= SourceLen) {
    count = SourceLen;
    status = csSuccess;
  } else {
    // The caller decides what a cut means, so it is reported even when
    // errors are ignored.
    count = room;
    status = csStringTruncated;
  }
  if (count > 0) {
    Result.resize(size_t(count));
    const uint32_t read = Blob->Read(uint32_t(SourceOffset) * sizeof(Ch),
                                     uint32_t(count) * sizeof(Ch), Result.data());
    Result.resize(read / sizeof(Ch));
  }
  SourceOffset = 0;
  return status;
}

}  // namespace

TConvertStatus TDataConverters::CopyAnsiChars(const char* Source, int32_t SourceOffset,
                                              int32_t& SourceLen, char* Dest, int32_t DestOffset,
                                              int32_t& DestLen, bool IgnoreConvertErrors) {
  return CopyChars(Source, SourceOffset, SourceLen, Dest, DestOffset, DestLen,
                   IgnoreConvertErrors);
}

TConvertStatus TDataConverters::CopyWideChars(const char16_t* Source, int32_t SourceOffset,
                                              int32_t& SourceLen, char16_t* Dest,
                                              int32_t DestOffset, int32_t& DestLen,
                                              bool IgnoreConvertErrors) {
  return CopyChars(Source, SourceOffset, SourceLen, Dest, DestOffset, DestLen,
                   IgnoreConvertErrors);
}

TConvertStatus TDataConverters::CopyAnsiCharsToHeap(TStringHeap* StringHeap, const char* Source,
                                                    int32_t SourceOffset, int32_t& SourceLen,
                                                    void*& Dest, int32_t DestOffset,
                                                    int32_t& DestLen, bool IgnoreConvertErrors) {
  return CopyCharsToHeap(StringHeap, Source, SourceOffset, SourceLen, Dest, DestOffset, DestLen,
                         IgnoreConvertErrors);
}

TConvertStatus TDataConverters::CopyWideCharsToHeap(TStringHeap* StringHeap,
                                                    const char16_t* Source, int32_t SourceOffset,
                                                    int32_t& SourceLen, void*& Dest,
                                                    int32_t DestOffset, int32_t& DestLen,
                                                    bool IgnoreConvertErrors) {
  return CopyCharsToHeap(StringHeap, Source, SourceOffset, SourceLen, Dest, DestOffset, DestLen,
                         IgnoreConvertErrors);
}

TConvertStatus TDataConverters::CopyBytesToHeap(TStringHeap* StringHeap, const void* Source,
                                                int32_t SourceOffset, int32_t& SourceLen,
                                                void*& Dest, int32_t DestOffset,
                                                int32_t& DestLen, bool IgnoreConvertErrors) {
  return CopyBytesToChunk(StringHeap, Source, SourceOffset, SourceLen, Dest, DestOffset, DestLen,
                          IgnoreConvertErrors, false);
}

TConvertStatus TDataConverters::CopyVarBytesToHeap(TStringHeap* StringHeap, const void* Source,
                                                   int32_t SourceOffset, int32_t& SourceLen,
                                                   void*& Dest, int32_t DestOffset,
                                                   int32_t& DestLen, bool IgnoreConvertErrors) {
  return CopyBytesToChunk(StringHeap, Source, SourceOffset, SourceLen, Dest, DestOffset, DestLen,
                          IgnoreConvertErrors, true);
}

TConvertStatus TDataConverters::PutBlob(const void* Source, int32_t SourceOffset,
                                        int32_t& SourceLen, TBlob* Blob, int32_t DestOffset,
                                        int32_t& DestLen, bool IgnoreConvertErrors) {
  SourceLen -= SourceOffset;
  // A limit of 0 or less, before or after the offset, means none.
  if (DestLen > 0) DestLen -= DestOffset;
  TConvertStatus status = csSuccess;
  if (DestLen > 0 && DestLen < SourceLen) {
    status = csBinaryTruncated;
    if (!IgnoreConvertErrors) return status;
  } else {
    DestLen = SourceLen;
  }
  IB_ASSERT(Blob != nullptr, kComponent);
  Blob->EnableRollback();
  if (DestOffset == 0) Blob->Clear();
  // A source offset past the source's end leaves nothing to write.
  if (DestLen > 0)
    Blob->Write(uint32_t(DestOffset), uint32_t(DestLen),
                static_cast<const uint8_t*>(Source) + SourceOffset);
  DestLen += DestOffset;
  return status;
}

TConvertStatus TDataConverters::GetBlobAnsiText(TBlob* Blob, int32_t& SourceOffset,
                                                int32_t& SourceLen, int32_t DestOffset,
                                                int32_t DestLen, std::string& Result) {
  Result.clear();
  IB_ASSERT(Blob != nullptr && !Blob->IsUnicode, kComponent);
  SourceLen = static_cast<int32_t>(Blob->GetSize()) - SourceOffset;
  return ReadBlob(Blob, SourceOffset, SourceLen, DestOffset, DestLen, Result);
}

TConvertStatus TDataConverters::GetBlobWideText(TBlob* Blob, int32_t& SourceOffset,
                                                int32_t& SourceLen, int32_t DestOffset,
                                                int32_t DestLen, std::u16string& Result,
                                                bool RequireUnicode) {
  Result.clear();
  IB_ASSERT(Blob != nullptr && (!RequireUnicode || Blob->IsUnicode), kComponent);
  SourceLen = static_cast<int32_t>(Blob->GetSize() / 2) - SourceOffset;
  return ReadBlob(Blob, SourceOffset, SourceLen, DestOffset, DestLen, Result);
}

TConvertStatus TDataConverters::GetBlobAnsiTextAsWide(TBlob* Blob, int32_t& SourceOffset,
                                                      int32_t& SourceLen, int32_t DestOffset,
                                                      int32_t DestLen, std::u16string& Result) {
  // Up to three bytes of 8-bit text make one UTF-16 unit. A limit of -1
  // asks for everything and stays so: tripled it would read nothing.
  const int64_t limit = DestLen == -1          ? -1
                        : DestLen > 715827881 ? std::numeric_limits<int32_t>::max()
                                              : std::max<int64_t>(int64_t(DestLen) * 3,
                                                                  std::numeric_limits<int32_t>::min());
  std::string text;
  const TConvertStatus status = GetBlobAnsiText(Blob, SourceOffset, SourceLen, DestOffset,
                                                static_cast<int32_t>(limit), text);
  Result = Utf8ToUtf16(text);
  SourceLen = static_cast<int32_t>(Result.size());
  SourceOffset = 0;
  return status;
}

TConvertStatus TDataConverters::GetBlobWideTextAsAnsi(TBlob* Blob, int32_t& SourceOffset,
                                                      int32_t& SourceLen, int32_t DestOffset,
                                                      int32_t DestLen, std::string& Result,
                                                      bool RequireUnicode) {
  std::u16string text;
  const TConvertStatus status = GetBlobWideText(Blob, SourceOffset, SourceLen, DestOffset,
                                                DestLen, text, RequireUnicode);
  Result = Utf16ToUtf8(text);
  SourceLen = static_cast<int32_t>(Result.size());
  SourceOffset = 0;
  return status;
}

TConvertStatus TDataConverters::PutGuidText(const std::string& Text, int32_t& SourceLen,
                                            char* Dest, int32_t& DestLen,
                                            bool IgnoreConvertErrors) {
  std::string t = Trim(Text);
  if (t.size() > 1) {
    if (t.front() != '{') t.insert(t.begin(), '{');
    if (t.back() != '}') t.push_back('}');
  }
  TConvertStatus status = csSuccess;
  TGuid guid;
  if (!TryStrToGUID(t, guid)) {
    status = csInvalidGUIDValue;
    if (!IgnoreConvertErrors) return status;
    t = "{00000000-0000-0000-0000-000000000000}";
  }
  SourceLen = static_cast<int32_t>(t.size());
  DestLen = 38;
  const TConvertStatus copied =
      CopyAnsiChars(t.c_str(), 0, SourceLen, Dest, 0, DestLen, IgnoreConvertErrors);
  return status != csSuccess ? status : copied;
}

TConvertStatus TDataConverters::GuidTextToBytes(const char* Text, int32_t TextLen, uint8_t* Dest,
                                                int32_t DestLen, bool IgnoreConvertErrors) {
  if (DestLen < 16) {
    // Zeros are the best value that fits, but the GUID is still lost.
    if (IgnoreConvertErrors && DestLen > 0) std::memset(Dest, 0, size_t(DestLen));
    return csBinaryTruncated;
  }
  std::string t(Text, size_t(std::max(TextLen, 0)));
  if (!t.empty() && t.front() == '{') t = t.substr(1, 36);
  t.erase(std::remove(t.begin(), t.end(), '-'), t.end());
  // Reading stops at the first pair that is not hexadecimal (the text's NUL
  // at the latest); the bytes not read stay zero.
  uint8_t bytes[16] = {};
  HexToBinA(t.c_str(), bytes, 16);
  std::memcpy(Dest, bytes, 16);
  return csSuccess;
}

TConvertStatus TDataConverters::GetVariantBuffer(const Variant& V, const void*& Data,
                                                 int32_t& Size) {
  Data = nullptr;
  Size = 0;
  const TVarType type = V.VarType();
  if (V.IsArray()) {
    const TVarArray* array = V.Array();
    const int32_t count = array->DimCount() > 0 ? array->Bound(0).ElementCount : 0;
    // Text and variant elements have no packed block to hand out.
    if (count > 0 && array->Data() == nullptr) return csInvalidDataMapping;
    Data = array->Data();
    Size = count;
    return csSuccess;
  }
  switch (type) {
    case varEmpty:
    case varNull: return csSuccess;
    case varSmallint:
    case varWord: Size = 2; break;
    case varInteger:
    case varSingle:
    case varUInt32: Size = 4; break;
    case varDouble:
    case varCurrency:
    case varDate:
    case varInt64:
    case varUInt64: Size = 8; break;
    case varBoolean:
    case varShortInt:
    case varByte: Size = 1; break;
    case varOleStr: Size = static_cast<int32_t>((V.AsWideString().size() + 1) * 2); break;
    case varString: Size = static_cast<int32_t>(V.AsString().size() + 1); break;
    default: return csInvalidDataMapping;
  }
  Data = V.ValueData();
  return csSuccess;
}
