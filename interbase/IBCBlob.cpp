// The server blob: parameter buffer, info items, open, create, close, and the
// segmented and streamed reads and writes, UTF-8 on the wire for Unicode blobs.
#include "interbase/IBCBlob.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/CharsetCodes.h"
#include "interbase/IBCCharsetMap.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCError.h"
#include "interbase/IBCTransaction.h"
#include "runtime/Exceptions.h"
#include "runtime/ScopeExit.h"
#include "runtime/Unicode.h"

namespace {

constexpr const char* SInvalidBlobID = "Invalid BLOB ID";
constexpr const char* SBlobNotAllocated = "BLOB is not allocated";
constexpr const char* SCantSetReadPosition = "Can't set BLOB read position";
constexpr const char* SCantChangeStreamed = "Can't change Streamed mode with non-cached BLOB";
constexpr const char* SCantDisableBlobCache = "Can't disable BLOB cache";
constexpr const char* SOddUnicodeBlob = "Unicode BLOB content has an odd number of bytes";

constexpr uint8_t isc_bpb_version1 = 1;
constexpr uint8_t isc_bpb_source_type = 1;
constexpr uint8_t isc_bpb_type = 3;
constexpr uint8_t isc_bpb_source_interp = 4;
constexpr uint8_t isc_bpb_type_stream = 1;

constexpr uint8_t isc_info_end = 1;
constexpr uint8_t isc_info_blob_num_segments = 4;
constexpr uint8_t isc_info_blob_max_segment = 5;
constexpr uint8_t isc_info_blob_total_length = 6;
constexpr uint8_t isc_info_blob_type = 7;

bool IdIsZero(const ISC_QUAD& Id) { return Id.gds_quad_high == 0 && Id.gds_quad_low == 0; }

// The codes of the set of id Id (-1 or an unknown id: bytes, cut anywhere).
TCharsetCodes CodesOfCharset(int32_t Id) {
  return TCharsetCodes::Of(Id >= 0 && Id < CharsetMapCount ? CharsetMaps[Id].Name : "");
}

// The most bytes of a segment of text that the server may convert into
// another set: it converts each segment into at most 65535 bytes, and past
// them Firebird 3 drops the bytes of a GB18030 code it cuts there,
// silently. It converts a text when it stores it into a column of another
// set, and again for each reader of another set, whatever the column's set
// (which the description of a marker does not name): a text is kept so
// wherever the server may convert it. A code of any set becomes at most
// four bytes a byte (a character of one byte, four in GB18030), so a
// quarter of that never reaches the end.
constexpr size_t MostConvertedSegment = 65535 / 4;

// Whether the server may convert a text of the set of id Id: any set but
// NONE and OCTETS (-1: bytes).
bool ConvertibleCharset(int32_t Id) { return Id > 1; }

constexpr int32_t kUtf8CharsetId = 4;
}  // namespace

TIBCBlob::TIBCBlob(TGDSConnection* Connection, TGDSTransaction* Transaction, bool IsUnicode)
    : TCompressedBlob(IsUnicode),
      FConnection(Connection),
      FTransaction(Transaction),
      FID(std::make_unique<ISC_QUAD>()),
      FHandle(std::make_unique<ISC_HANDLE>(0)),
      FStatus(std::make_unique<ISC_STATUS[]>(ISC_STATUS_LENGTH)) {}

TIBCBlob::~TIBCBlob() = default;

void TIBCBlob::BeforeDestroy() {
  TCompressedBlob::BeforeDestroy();
  // A handle the client still holds is closed; the object goes either way.
  CloseBlobQuietly();
}

TBlob* TIBCBlob::CreateClone() {
  // A clone shares the pieces (TBlob::Clone): lent bytes become them first.
  TakeLoan();
  auto* clone = new TIBCBlob(FConnection, FTransaction, IsUnicode);
  clone->FCached = FCached;
  clone->FStreamed = FStreamed;
  clone->FHasSubType = FHasSubType;
  clone->FSubType = FSubType;
  clone->FCharsetID = FCharsetID;
  clone->FTextCharsetID = FTextCharsetID;
  return clone;
}

void TIBCBlob::SetConnection(TGDSConnection* Value) { FConnection = Value; }
void TIBCBlob::SetTransaction(TGDSTransaction* Value) { FTransaction = Value; }

void TIBCBlob::SetID(const ISC_QUAD& Id) {
  FreeBlob();
  *FID = Id;
}

void TIBCBlob::SetCharsetID(int32_t Value) {
  FCharsetID = Value;
  FBPBDirty = true;
}

void TIBCBlob::SetSubType(int32_t Value) {
  FSubType = Value;
  FHasSubType = true;
  FBPBDirty = true;
}

void TIBCBlob::SetCached(bool Value) {
  if (Value == FCached) return;
  if (Value) {
    ReadBlob();
    FCached = true;
    return;
  }
  if (FirstPiece() != nullptr || Lent()) RaiseError(SCantDisableBlobCache);
  FCached = false;
}

void TIBCBlob::SetStreamed(bool Value) {
  if (Value == FStreamed) return;
  if (!Value && HandleOpen()) RaiseError(SCantChangeStreamed);
  FStreamed = Value;
  FBPBDirty = true;
  FInfoValid = false;
}

// ---- client calls ----

TGDS& TIBCBlob::GDS() const { return *ClientLibraryOf(FConnection); }

void TIBCBlob::CheckHandles() {
  if (FConnection == nullptr || FConnection->GetHandle() == 0) RaiseError(SConnectionNotDefined);
  if (FTransaction == nullptr || *FTransaction->HandleCell() == 0)
    RaiseError(STransactionNotAssigned);
}

void TIBCBlob::Check(ISC_STATUS Result) {
  if (!CallFailed(Result)) return;
  // The connection's error path keeps its last SQL code and learns of a lost
  // attachment; no failover, as a reconnect would leave this blob's handle
  // behind.
  if (FConnection != nullptr) FConnection->ProcessError(FStatus.get(), false, nullptr);
  throw CreateIBCError(GDS(), FStatus.get(), false);
}

void TIBCBlob::BuildBPB() {
  FBPB.clear();
  FBPBDirty = false;
  if (!FHasSubType && FCharsetID < 0 && !FStreamed) return;
  FBPB.push_back(isc_bpb_version1);
  auto item = [this](uint8_t Code, uint8_t Value) {
    FBPB.insert(FBPB.end(), {Code, uint8_t(1), Value});
  };
  if (FHasSubType) item(isc_bpb_source_type, uint8_t(FSubType));
  if (FCharsetID >= 0) item(isc_bpb_source_interp, uint8_t(FCharsetID & 0xFF));
  if (FStreamed) item(isc_bpb_type, isc_bpb_type_stream);
}

void TIBCBlob::OpenBlob() {
  if (HandleOpen()) {
    if (!FInfoValid) ReadInfo();
    return;
  }
  CheckHandles();
  if (FBPBDirty) BuildBPB();
  if (IdIsZero(*FID)) RaiseError(SInvalidBlobID);
  TGDS& gds = GDS();
  Check(GDSCall(gds, [&] {
    return gds.isc_open_blob2(FStatus.get(), FConnection->HandleCell(), FTransaction->HandleCell(),
                              FHandle.get(), FID.get(), uint16_t(FBPB.size()),
                              FBPB.empty() ? nullptr : FBPB.data());
  }));
  FOpened = true;
  if (!FInfoValid) ReadInfo();
}

void TIBCBlob::CreateBlob() {
  CheckHandles();
  CloseBlob();
  if (FBPBDirty) BuildBPB();
  *FID = ISC_QUAD{};
  TGDS& gds = GDS();
  Check(GDSCall(gds, [&] {
    return gds.isc_create_blob2(FStatus.get(), FConnection->HandleCell(), FTransaction->HandleCell(),
                                FHandle.get(), FID.get(), int16_t(FBPB.size()),
                                FBPB.empty() ? nullptr : reinterpret_cast<const char*>(FBPB.data()));
  }));
  FOpened = true;
  FCreated = true;
}

void TIBCBlob::CloseBlob() {
  if (!HandleOpen()) return;
  // The cell is cleared whatever the close answers: a handle the client
  // refused to close is not tried twice.
  TScopeExit reset([this] {
    *FHandle = 0;
    FInfoValid = false;
    FOpened = false;
    FCreated = false;
  });
  if (FOpened) {
    TGDS& gds = GDS();
    Check(GDSCall(gds, [&] { return gds.isc_close_blob(FStatus.get(), FHandle.get()); }));
  }
}

void TIBCBlob::CloseBlobQuietly() noexcept {
  try {
    CloseBlob();
  } catch (...) {
  }
}

void TIBCBlob::FreeBlob() {
  CloseBlob();
  *FID = ISC_QUAD{};
}

void TIBCBlob::PutSegment(uint16_t Length, const void* Buffer) {
  TGDS& gds = GDS();
  Check(GDSCall(gds, [&] {
    return gds.isc_put_segment(FStatus.get(), FHandle.get(), Length,
                               static_cast<const char*>(Buffer));
  }));
}

void TIBCBlob::Seek(uint32_t Position) {
  TGDS& gds = GDS();
  ISC_LONG at = 0;
  Check(GDSCall(gds, [&] {
    return gds.isc_seek_blob(FStatus.get(), FHandle.get(), 0, ISC_LONG(Position), &at);
  }));
  if (uint32_t(at) != Position) RaiseError(SCantSetReadPosition);
}

void TIBCBlob::ReadInfo() {
  static const char items[] = {char(isc_info_blob_num_segments), char(isc_info_blob_max_segment),
                               char(isc_info_blob_total_length), char(isc_info_blob_type)};
  uint8_t reply[32] = {};
  TGDS& gds = GDS();
  Check(GDSCall(gds, [&] {
    return gds.isc_blob_info(FStatus.get(), FHandle.get(), int16_t(sizeof items), items,
                             int16_t(sizeof reply), reinterpret_cast<char*>(reply));
  }));
  size_t i = 0;
  while (i + 3 <= sizeof reply && reply[i] != isc_info_end) {
    const uint8_t tag = reply[i];
    const size_t len = size_t(reply[i + 1]) | size_t(reply[i + 2]) << 8;
    i += 3;
    if (i + len > sizeof reply) break;
    int64_t value = 0;
    // Little-endian of whatever width the reply gives, at most 8 bytes.
    for (size_t k = 0; k < std::min<size_t>(len, 8); ++k) value |= int64_t(reply[i + k]) << (8 * k);
    if (len == 1) value = int8_t(value);
    else if (len == 2) value = int16_t(value);
    else if (len == 4) value = int32_t(value);
    switch (tag) {
      case isc_info_blob_num_segments: FSegmentCount = int32_t(value); break;
      case isc_info_blob_max_segment: FMaxSegment = int32_t(value); break;
      case isc_info_blob_total_length: FTotalLength = int32_t(value); break;
      case isc_info_blob_type: FStreamed = FStreamed && value == 1; break;
      default: break;
    }
    i += len;
  }
  FInfoValid = true;
}

void TIBCBlob::EnsureInfo() {
  if (!FInfoValid) OpenBlob();
}

uint32_t TIBCBlob::GetSegments(uint32_t Count, uint8_t* Dest, bool& AtEnd) {
  TGDS& gds = GDS();
  uint32_t done = 0;
  AtEnd = false;
  while (done < Count) {
    const uint16_t want = uint16_t(std::min<uint32_t>(Count - done, 65535));
    uint16_t actual = 0;
    const ISC_STATUS result = GDSCall(gds, [&] {
      return gds.isc_get_segment(FStatus.get(), FHandle.get(), &actual, want,
                                 reinterpret_cast<char*>(Dest + done));
    });
    done += actual;
    if (CallFailed(result) && FStatus[1] == isc_segstr_eof) {
      AtEnd = true;
      break;
    }
    if (FStatus[1] != isc_segment) Check(result);
  }
  return done;
}

void TIBCBlob::ReadBlob() {
  CheckHandles();
  // Straight to the content: the store's Clear would ask for the content
  // being loaded here, and a server load keeps no rollback copy.
  EndLoan();
  Data->Clear();
  if (IdIsZero(*FID)) {
    FUnread = false;
    return;
  }
  if (!HandleOpen()) {
    OpenBlob();
  } else if (FStreamed) {
    Seek(0);
  }
  const uint32_t size = uint32_t(std::max(FTotalLength, 0));
  if (size > 0) {
    if (IsUnicode) {
      // The bytes are UTF-8: all of them first, so no character is cut
      // between pieces, then one piece of their UTF-16 form.
      std::string raw(size, '\0');
      bool atEnd = false;
      raw.resize(GetSegments(size, reinterpret_cast<uint8_t*>(raw.data()), atEnd));
      PPieceHeader piece = nullptr;
      AllocPiece(piece, int32_t(std::max<size_t>(raw.size() * 2, 1)));
      TScopeExit unused([&] { FreePiece(piece); });
      piece->Used = int32_t(
          raw.empty() ? 0 : Utf8ToWs(raw.data(), raw.size(), TCRBlobData::PieceData(piece), raw.size() * 2, false));
      ShrinkPiece(piece);
      AppendPiece(piece);
      unused.Dismiss();
    } else {
      const int32_t pieceSize = GetPieceSize();
      const int32_t segment = FMaxSegment > 0 && FMaxSegment < pieceSize ? FMaxSegment : pieceSize;
      uint32_t read = 0;
      bool atEnd = false;
      while (read < size && !atEnd) {
        const uint32_t want = std::min<uint32_t>(uint32_t(segment), size - read);
        PPieceHeader piece = nullptr;
        AllocPiece(piece, int32_t(want));
        // A piece not appended is freed, whether reading failed or met the end.
        TScopeExit unused([&] { FreePiece(piece); });
        const uint32_t got =
            GetSegments(want, static_cast<uint8_t*>(TCRBlobData::PieceData(piece)), atEnd);
        if (got == 0) break;
        piece->Used = int32_t(got);
        AppendPiece(piece);
        unused.Dismiss();
        read += got;
      }
    }
  }
  if (!FStreamed) FCached = true;
  if (FCached || !FStreamed) CloseBlob();
  FUnread = false;
  if (Data) Data->IsNull = false;
}

void TIBCBlob::WriteBlob() {
  CreateBlob();
  // After an error the handle still goes; after success the close below
  // reports its own failure and leaves the guard nothing to do.
  TScopeExit close([this] { CloseBlobQuietly(); });
  // The server converts a text into another set one segment at a time,
  // when it stores it and when it reads it for a reader: a text's
  // segments end between its characters, and are no longer than their
  // conversion can be (MostConvertedSegment).
  const int32_t charset = IsUnicode ? kUtf8CharsetId : FTextCharsetID;
  const TCharsetCodes codes = CodesOfCharset(charset);
  size_t most = size_t(std::min<int32_t>(GetPieceSize(), 65535));
  if (ConvertibleCharset(charset)) most = std::min(most, MostConvertedSegment);
  auto send = [&](const uint8_t* Bytes, size_t Length) {
    for (size_t at = 0; at < Length;) {
      const size_t n = codes.WholeCodes(Bytes + at, Length - at, most);
      PutSegment(uint16_t(n), Bytes + at);
      at += n;
    }
  };
  if (Lent()) {
    // Straight from the owner's bytes.
    send(FLent, FLentSize);
  } else if (IsUnicode) {
    // The whole text is converted at once: a surrogate pair never splits
    // between chunks, and an odd byte is refused instead of being dropped.
    const uint32_t size = TCompressedBlob::GetSize();
    if (size % 2 != 0) RaiseError(SOddUnicodeBlob);
    std::u16string text(size / 2, u'\0');
    if (size > 0) TCompressedBlob::Read(0, size, text.data());
    const std::string utf8 = Utf16ToUtf8(text);
    send(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
  } else if (codes.MultiByte() && FirstPiece() != nullptr && FirstPiece()->Next != nullptr) {
    // A piece may end inside a character: the content is read a segment
    // and the rest of the longest code at a time, and sent up to the last
    // character that ends within the segment.
    const uint32_t size = TCompressedBlob::GetSize();
    std::vector<uint8_t> buffer(most + TCharsetCodes::LongestCode - 1);
    for (uint32_t at = 0; at < size;) {
      const uint32_t got = TCompressedBlob::Read(
          at, uint32_t(std::min<size_t>(buffer.size(), size - at)), buffer.data());
      IB_ASSERT(got > 0, "IBCClasses");
      const size_t n = codes.WholeCodes(buffer.data(), got, most);
      PutSegment(uint16_t(n), buffer.data());
      at += uint32_t(n);
    }
  } else {
    // Pieces that end nowhere inside a character (a set of one byte a
    // character, or one piece) are sent where they lie.
    for (PPieceHeader piece = FirstPiece(); piece != nullptr; piece = piece->Next)
      send(static_cast<const uint8_t*>(TCRBlobData::PieceData(piece)), size_t(piece->Used));
  }
  ReadInfo();
  FTotalLength = int32_t(GetSize());
  CloseBlob();
}

void TIBCBlob::LendContent(const void* Bytes, uint32_t Size) {
  IB_ASSERT(!IsUnicode, "IBCClasses");
  // As a write by the caller would leave it: cached, and the content the
  // caller's.
  EndLoan();
  FUnread = false;
  TCompressedBlob::Clear();
  FCached = true;
  FWrittenThroughCache = true;
  Data->IsNull = false;
  if (Size == 0) return;
  FLent = static_cast<const uint8_t*>(Bytes);
  FLentSize = Size;
}

void TIBCBlob::EndLoan() noexcept {
  FLent = nullptr;
  FLentSize = 0;
}

void TIBCBlob::TakeLoan() {
  if (!Lent()) return;
  const uint8_t* bytes = FLent;
  const uint32_t size = FLentSize;
  EndLoan();
  TCompressedBlob::Write(0, size, bytes);
}

// ---- store operations ----

void TIBCBlob::CheckValue() {
  if (FUnread) ReadBlob();
}

uint32_t TIBCBlob::GetSize() {
  if (Lent()) return FLentSize;
  if (FUnread && IsUnicode) ReadBlob();
  if (FUnread) {
    CheckHandles();
    if (IdIsZero(*FID)) {
      FUnread = false;
      return 0;
    }
    EnsureInfo();
    if (FTotalLength == 0) {
      FUnread = false;
      return 0;
    }
    return uint32_t(FTotalLength);
  }
  return TCompressedBlob::GetSize();
}

uint32_t TIBCBlob::GetSizeAnsi() {
  IB_ASSERT(IsUnicode, "IBCClasses");
  CheckValue();
  return TCompressedBlob::GetSizeAnsi();
}

uint32_t TIBCBlob::Read(uint32_t Position, uint32_t Count, void* Dest) {
  if (Lent()) {
    // As the pieces answer: Count 0 (or past the end) reads to the end.
    if (Position >= FLentSize) return 0;
    if (Count == 0 || Count > FLentSize - Position) Count = FLentSize - Position;
    std::memcpy(Dest, FLent + Position, Count);
    return Count;
  }
  if (FCached || !HandleOpen()) {
    CheckValue();
    return TCompressedBlob::Read(Position, Count, Dest);
  }
  if (!HandleOpen()) RaiseError(SBlobNotAllocated);
  CheckHandles();
  if (IdIsZero(*FID)) return 0;
  if (FStreamed) Seek(Position);
  bool atEnd = false;
  const uint32_t read = GetSegments(Count, static_cast<uint8_t*>(Dest), atEnd);
  if (atEnd && (!FStreamed || Position == 0)) {
    // From now on the pieces answer; they load on first need, since this
    // read filled only the caller's buffer.
    if (!FStreamed) CloseBlob();
    FCached = true;
    FUnread = true;
  }
  // What was read is what the caller gets, also when the stream ended early.
  return read;
}

void TIBCBlob::Write(uint32_t Position, uint32_t Count, const void* Source) {
  TakeLoan();
  if (FCached || FWrittenThroughCache || !FCreated) {
    if (FWrittenThroughCache || !FCreated) {
      FCached = true;
      FWrittenThroughCache = true;
    }
    FUnread = false;
    TCompressedBlob::Write(Position, Count, Source);
    return;
  }
  if (FStreamed) Seek(Position);
  PutSegment(uint16_t(Count), Source);
}

void TIBCBlob::Clear() {
  EndLoan();
  FUnread = false;
  TCompressedBlob::Clear();
}

void TIBCBlob::Cancel() {
  // The rollback copy becomes the content, and no loan stays over it.
  if (HasRollback()) EndLoan();
  TCompressedBlob::Cancel();
}

void TIBCBlob::Truncate(uint32_t NewSize) {
  // A length keeps bytes of lent content; none keeps nothing.
  if (NewSize != 0)
    TakeLoan();
  else
    EndLoan();
  if (NewSize != 0)
    CheckValue();
  else
    FUnread = false;
  TCompressedBlob::Truncate(NewSize);
  if (FStreamed) *FID = ISC_QUAD{};
}
