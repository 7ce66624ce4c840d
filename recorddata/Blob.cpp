// Blob content in pieces, and the shared blob with rollback and text views.
#include "recorddata/Blob.h"

#include <algorithm>
#include <cstring>

#include "foundation/CLRClasses.h"
#include "foundation/DAConsts.h"
#include "runtime/Exceptions.h"
#include "runtime/Streams.h"
#include "runtime/Unicode.h"

namespace {

// The data area starts right after the packed 34-byte header, in the same block as the header.
uint8_t* Bytes(PPieceHeader piece) { return static_cast<uint8_t*>(TCRBlobData::PieceData(piece)); }

}  // namespace

// ---- TCRBlobData ----

TCRBlobData::TCRBlobData() = default;

// Along with the chain, the spare piece that Clear kept back is freed here.
TCRBlobData::~TCRBlobData() {
  FreeAllPieces();
  Marshal::FreeHGlobal(spare_);
}

// A null piece gives a null data pointer instead of an address just past address zero.
void* TCRBlobData::PieceData(PPieceHeader Piece) {
  return Piece ? reinterpret_cast<uint8_t*>(Piece) + sizeof(TPieceHeader) : nullptr;
}

// The next link is read before the piece is freed, because it cannot be read from freed memory.
void TCRBlobData::FreeAllPieces() {
  PPieceHeader piece = FirstPiece;
  while (piece) {
    PPieceHeader next = piece->Next;
    Marshal::FreeHGlobal(piece);
    piece = next;
  }
  FirstPiece = nullptr;
}

// Adds up the Used bytes of every piece. Pieces left empty by Truncate add nothing.
uint32_t TCRBlobData::GetSize() {
  uint64_t size = 0;
  for (PPieceHeader p = FirstPiece; p; p = p->Next) size += uint32_t(p->Used);
  return uint32_t(size);
}

// Shrinking only lowers Used through Truncate, so capacity is kept. Growing appends one
// zero-filled piece holding exactly the difference, fully used: size 10 and NewSize 16 append a
// 6-byte piece. An equal size does nothing.
void TCRBlobData::SetSize(uint32_t NewSize) {
  const uint32_t size = GetSize();
  if (NewSize < size) {
    Truncate(NewSize);
  } else if (NewSize > size) {
    PPieceHeader piece;
    AllocPiece(piece, int32_t(NewSize - size));
    std::memset(PieceData(piece), 0, NewSize - size);
    piece->Used = piece->Size;
    AppendPiece(piece);
  }
}

// Any spare that is already held is freed first, so at most one spare exists. A larger first piece
// is freed by Truncate together with the rest.
void TCRBlobData::Clear() {
  // Kept only up to a large piece's size: a cleared blob that is not
  // written again holds no more than that until it goes.
  if (FirstPiece != nullptr && FirstPiece->Size <= std::max(PieceSize, LargePieceSize)) {
    PPieceHeader first = FirstPiece;
    UnlinkPiece(first);
    Marshal::FreeHGlobal(spare_);
    spare_ = first;
  }
  Truncate(0);
  IsNull = true;
}

// Only zero frees pieces. Otherwise the piece crossing NewSize is cut, and later pieces keep their
// capacity with Used 0: Used 5,5,5 cut to 7 gives 5,2,0.
void TCRBlobData::Truncate(uint32_t NewSize) {
  if (NewSize == 0) {
    FreeAllPieces();
    return;
  }
  uint64_t total = 0;
  for (PPieceHeader p = FirstPiece; p; p = p->Next) {
    if (total + uint32_t(p->Used) > NewSize)
      p->Used = int32_t(total >= NewSize ? 0 : NewSize - total);
    total += uint32_t(p->Used);
  }
}

// A Position past the end reads nothing. Position equal to the size leaves Count 0, so nothing is
// copied either. Pieces that end at or before Position are skipped, and only the first piece
// copied from has an offset: Used 4,4 with Position 6 and Count 0 copies the second piece's last 2
// bytes.
uint32_t TCRBlobData::Read(uint32_t Position, uint32_t Count, void* Dest) {
  if (!FirstPiece) return 0;
  const uint32_t size = GetSize();
  if (Position > size) return 0;
  if (Count == 0 || uint64_t(Position) + Count > size) Count = size - Position;
  auto* dest = static_cast<uint8_t*>(Dest);
  uint32_t copied = 0;
  uint64_t total = 0;
  for (PPieceHeader p = FirstPiece; p && copied < Count; p = p->Next) {
    const uint64_t end = total + uint32_t(p->Used);
    if (end > Position) {
      const uint32_t offset = Position > total ? uint32_t(Position - total) : 0;
      const uint32_t n = std::min<uint32_t>(uint32_t(p->Used) - offset, Count - copied);
      std::memcpy(dest + copied, Bytes(p) + offset, n);
      copied += n;
    }
    total = end;
  }
  return copied;
}

// The null mark is cleared even for a Count of 0. A Position past the end is moved to the end: 20
// in a 10-byte content writes at 10.
void TCRBlobData::Write(uint32_t Position, uint32_t Count, const void* Source) {
  IsNull = false;
  if (Count == 0) return;
  const uint32_t size = GetSize();
  if (Position > size) Position = size;
  const uint64_t end = uint64_t(Position) + Count;
  const auto* src = static_cast<const uint8_t*>(Source);
  // Spare capacity may take new bytes only where no later piece holds data
  // (after Truncate and SetSize, say): bytes written there would otherwise
  // land between existing bytes instead of over them.
  PPieceHeader lastUsed = nullptr;
  for (PPieceHeader p = FirstPiece; p; p = p->Next)
    if (p->Used > 0) lastUsed = p;
  // Pieces before the last piece that holds data offer only their Used bytes, which get
  // overwritten. From that piece on, a piece offers its whole capacity, so content grows into room
  // that Truncate left. Example: Used 4 of 4 and 4 of 8, Write(2, 8): 2 bytes go to the first
  // piece and 6 to the second, whose Used becomes 6.
  bool beforeLastUsed = lastUsed != nullptr;
  uint64_t total = 0;
  PPieceHeader piece = FirstPiece;
  while (total < end) {
    if (!piece) {
      // Capacity is the whole Count up to the large piece size, not only the bytes still left to
      // write.
      const int32_t cap = int32_t(std::min<uint64_t>(Count, std::max(PieceSize, LargePieceSize)));
      AllocPiece(piece, cap);
      AppendPiece(piece);
    }
    if (piece == lastUsed) beforeLastUsed = false;
    const uint32_t room = uint32_t(beforeLastUsed ? piece->Used : piece->Size);
    if (total + room > Position) {
      const uint64_t offset = total < Position ? Position - total : 0;
      // Because Position was cut to the size, a write never starts past a piece's used bytes.
      IB_ASSERT(uint64_t(piece->Used) >= offset, "MemData");
      const uint64_t stop = std::min<uint64_t>(total + room, end);
      const uint64_t n = stop - total - offset;
      std::memcpy(Bytes(piece) + offset, src, n);
      src += n;
      piece->Used = std::max<int32_t>(piece->Used, int32_t(offset + n));
    }
    total += uint32_t(piece->Used);
    piece = piece->Next;
  }
}

// The spare, if any, is resized to this size and used up either way. The returned piece is
// unlinked (Owner 0) and empty, and the caller must link it.
void TCRBlobData::AllocPiece(PPieceHeader& Piece, int32_t Size) {
  IB_ASSERT(Size >= 1, "MemData");
  const intptr_t bytes = intptr_t(sizeof(TPieceHeader)) + Size;
  // The spare piece at the size asked: of the same size, it stays where it is.
  auto* p = static_cast<PPieceHeader>(spare_ != nullptr ? Marshal::ReAllocHGlobal(spare_, bytes)
                                                        : Marshal::AllocHGlobal(bytes));
  spare_ = nullptr;
  p->Owner = 0;
  p->Size = Size;
  p->Used = 0;
  p->Prev = nullptr;
  p->Next = nullptr;
  p->Reserved = 0;
  Piece = p;
}

// The walk to the chain's end takes time in proportion to the number of pieces. Owner marks the
// piece as linked here.
void TCRBlobData::AppendPiece(PPieceHeader Piece) {
  Piece->Owner = reinterpret_cast<uintptr_t>(this);
  Piece->Next = nullptr;
  if (!FirstPiece) {
    Piece->Prev = nullptr;
    FirstPiece = Piece;
    return;
  }
  PPieceHeader last = FirstPiece;
  while (last->Next) last = last->Next;
  last->Next = Piece;
  Piece->Prev = last;
}

// Prev must already be in this chain. Its old successor's back link is pointed at Piece.
void TCRBlobData::InsertPieceAfter(PPieceHeader Prev, PPieceHeader Piece) {
  Piece->Owner = reinterpret_cast<uintptr_t>(this);
  Piece->Prev = Prev;
  Piece->Next = Prev->Next;
  if (Prev->Next) Prev->Next->Prev = Piece;
  Prev->Next = Piece;
}

// When the first piece is removed, FirstPiece moves on. Owner 0 then tells FreePiece that the
// piece is already unlinked.
void TCRBlobData::UnlinkPiece(PPieceHeader Piece) {
  IB_ASSERT(Piece->Owner == reinterpret_cast<uintptr_t>(this), "MemData");
  if (Piece->Prev)
    Piece->Prev->Next = Piece->Next;
  else
    FirstPiece = Piece->Next;
  if (Piece->Next) Piece->Next->Prev = Piece->Prev;
  Piece->Prev = nullptr;
  Piece->Next = nullptr;
  Piece->Owner = 0;
}

// A linked piece is unlinked before it is freed, so no link in the chain is left naming freed
// memory.
void TCRBlobData::FreePiece(PPieceHeader Piece) {
  if (!Piece) return;
  if (Piece->Owner != 0) UnlinkPiece(Piece);
  Marshal::FreeHGlobal(Piece);
}

// Size 0 frees the piece and nulls the caller's pointer. Resizing can move the block, so a linked
// piece's neighbours and FirstPiece are pointed at the new address, and Used is cut to the new
// capacity.
void TCRBlobData::ReallocPiece(PPieceHeader& Piece, int32_t NewSize) {
  if (NewSize == 0) {
    FreePiece(Piece);
    Piece = nullptr;
    return;
  }
  if (NewSize == Piece->Size) return;
  auto* p = static_cast<PPieceHeader>(
      Marshal::ReAllocHGlobal(Piece, intptr_t(sizeof(TPieceHeader)) + NewSize));
  p->Size = NewSize;
  if (p->Used > NewSize) p->Used = NewSize;
  if (p->Owner != 0) {
    if (p->Prev)
      p->Prev->Next = p;
    else
      FirstPiece = p;
    if (p->Next) p->Next->Prev = p;
  }
  Piece = p;
}

// A piece with nothing in use is freed, and the caller's pointer becomes null.
void TCRBlobData::ShrinkPiece(PPieceHeader& Piece) {
  if (Piece->Used < Piece->Size) ReallocPiece(Piece, Piece->Used);
}

// The next link is taken first, since shrinking can move or free the piece.
void TCRBlobData::ShrinkPieces() {
  PPieceHeader piece = FirstPiece;
  while (piece) {
    PPieceHeader next = piece->Next;
    ShrinkPiece(piece);
    piece = next;
  }
}

// Target's own pieces are freed, and Target takes this chain and the null mark. This content
// continues with a single piece holding a copy of all its bytes, read before the chain changes
// hands. A content of size 0 is left with no pieces.
void TCRBlobData::MovePiecesTo(TCRBlobData* Target) {
  Target->Truncate(0);
  Target->IsNull = IsNull;
  if (!FirstPiece) return;
  const uint32_t size = GetSize();
  PPieceHeader fresh = nullptr;
  if (size > 0) {
    AllocPiece(fresh, int32_t(size));
    fresh->Used = int32_t(Read(0, size, PieceData(fresh)));
  }
  Target->FirstPiece = FirstPiece;
  for (PPieceHeader p = FirstPiece; p; p = p->Next) p->Owner = reinterpret_cast<uintptr_t>(Target);
  FirstPiece = nullptr;
  if (fresh) AppendPiece(fresh);
}

// Leading pieces that are full, or that hold all remaining bytes, are already packed and get
// skipped. Empty pieces found along the way are freed. MaxSize of 0 or more than the size means
// one piece: Used 4,6 with MaxSize 0 become a single 10-byte piece.
void TCRBlobData::Compress(int32_t MaxSize) {
  if (!FirstPiece) return;
  const uint32_t size = GetSize();
  if (MaxSize <= 0 || uint32_t(MaxSize) > size) MaxSize = int32_t(size);
  uint32_t remaining = size;
  PPieceHeader piece = FirstPiece;
  while (piece) {
    PPieceHeader next = piece->Next;
    if (piece->Used == 0) {
      FreePiece(piece);
      piece = next;
      continue;
    }
    if (piece->Used < MaxSize && uint32_t(piece->Used) != remaining) break;
    remaining -= uint32_t(piece->Used);
    piece = next;
  }
  if (!piece) return;

  // Pack the rest of the content into piece and its successors, MaxSize bytes
  // each. The destination never runs ahead of the bytes still to be read: a
  // piece holding more than MaxSize unread bytes gets new pieces after it
  // (destAhead: the destination is such a new piece, so the piece after it
  // still holds unread bytes).
  PPieceHeader dest = piece;
  // The break above ensures dest holds fewer than MaxSize bytes, so the new capacity keeps all of
  // them.
  ReallocPiece(dest, MaxSize);
  int32_t destUsed = dest->Used;
  PPieceHeader src = dest->Next;
  while (src) {
    PPieceHeader srcNext = src->Next;
    const int32_t srcUsed = src->Used;
    int32_t srcOff = 0;
    bool destAhead = false;
    while (srcOff < srcUsed) {
      if (destUsed == MaxSize) {
        dest->Used = MaxSize;
        if (dest == src || destAhead) {
          PPieceHeader extra;
          AllocPiece(extra, MaxSize);
          InsertPieceAfter(dest, extra);
          dest = extra;
          destAhead = true;
        } else {
          // The test is made before ReallocPiece, which can move the source piece. src then
          // follows it to its new address.
          const bool isSrc = dest->Next == src;
          dest = dest->Next;
          if (dest->Size < MaxSize) ReallocPiece(dest, MaxSize);
          if (isSrc) src = dest;
        }
        destUsed = 0;
      }
      const int32_t n = std::min(srcUsed - srcOff, MaxSize - destUsed);
      // memmove is used because dest can be the source piece itself, with bytes moving toward its
      // start.
      std::memmove(Bytes(dest) + destUsed, Bytes(src) + srcOff, size_t(n));
      destUsed += n;
      srcOff += n;
    }
    src = srcNext;
  }
  // Any pieces after dest hold only bytes already moved, so all of them are freed next.
  dest->Used = destUsed;
  while (dest->Next) FreePiece(dest->Next);
}

// ---- TBlob ----

TBlob::TBlob(bool IsUnicode) : IsUnicode(IsUnicode) { Data = CreateBlobData(); }

// The mark that CheckAlive tests is cleared.
TBlob::~TBlob() { Alive = 0; }

// The rollback view is turned off first. Otherwise Data would name the rollback copy, and the
// parked current content would never be freed.
void TBlob::BeforeDestroy() {
  CheckAlive();
  SetUseRollback(false);
  TSharedObject::Free(Data);
  Data = nullptr;
  TSharedObject::Free(Rollback);
  Rollback = nullptr;
}

void TBlob::CheckAlive() const {
  if (Alive != AliveMark) throw Exception(SInvalidBlob);
}

// The clone has the same text form and content of its own, created by its constructor.
TBlob* TBlob::CreateClone() { return new TBlob(IsUnicode); }

TCRBlobData* TBlob::CreateBlobData() { return new TCRBlobData(); }

// Callers call this only while there is no rollback copy. The copy keeps the original pieces, and
// later changes go to the one-piece copy in Data.
void TBlob::SaveToRollback() {
  if (!RollbackEnabled) throw Exception(SBlobMustBeCached);
  Rollback = CreateBlobData();
  Data->MovePiecesTo(Rollback);
}

uint32_t TBlob::GetSize() { return Data->GetSize(); }

void TBlob::SetSize(uint32_t NewSize) { Data->SetSize(NewSize); }

// An empty blob only changes the flag. Otherwise the text is read in the old form and written back
// in the new one, so the 2 bytes of "ab" become 4 UTF-16 bytes. That write can start a rollback
// copy.
void TBlob::SetIsUnicode(bool Value) {
  if (Value == IsUnicode) return;
  if (GetSize() == 0) {
    IsUnicode = Value;
    return;
  }
  const std::string text = GetAsString();
  IsUnicode = Value;
  SetAsString(text);
}

// Each piece's Used/2 units are measured in UTF-8 separately and the results are summed: one unit
// for é counts 2 bytes.
uint32_t TBlob::GetSizeAnsi() {
  IB_ASSERT(IsUnicode, "MemData");
  uint64_t size = 0;
  for (PPieceHeader p = Data->FirstPiece; p; p = p->Next) {
    std::u16string units(size_t(p->Used) / 2, u'\0');
    std::memcpy(units.data(), TCRBlobData::PieceData(p), units.size() * 2);
    size += Utf8LengthOfUtf16(units);
  }
  return uint32_t(size);
}

// Each piece's bytes are taken as UTF-8: the 3 bytes of "aé" become 2 units, or 4 bytes.
uint32_t TBlob::GetSizeUnicode() {
  IB_ASSERT(!IsUnicode, "MemData");
  uint64_t size = 0;
  for (PPieceHeader p = Data->FirstPiece; p; p = p->Next) {
    const std::string_view bytes(static_cast<const char*>(TCRBlobData::PieceData(p)),
                                 size_t(p->Used));
    size += Utf8ToUtf16(bytes).size() * 2;
  }
  return uint32_t(size);
}

uint32_t TBlob::Read(uint32_t Position, uint32_t Count, void* Dest) {
  CheckAlive();
  CheckValue();
  return Data->Read(Position, Count, Dest);
}

// The first change after EnableRollback puts the unchanged content into a rollback copy, which is
// what Cancel brings back.
void TBlob::Write(uint32_t Position, uint32_t Count, const void* Source) {
  CheckAlive();
  if (RollbackEnabled && !Rollback) SaveToRollback();
  Data->Write(Position, Count, Source);
}

// A blob that is already null takes no rollback copy. Only leftover pieces, with no bytes in use,
// are dropped.
void TBlob::Clear() {
  if (IsNull()) {
    if (Data->FirstPiece) Data->Clear();
    return;
  }
  if (RollbackEnabled && !Rollback) SaveToRollback();
  Data->Clear();
}

void TBlob::Truncate(uint32_t NewSize) {
  if (RollbackEnabled && !Rollback) SaveToRollback();
  Data->Truncate(NewSize);
}

// No rollback copy is taken here, because packing leaves the bytes as they are.
void TBlob::Compress(int32_t MaxSize) { Data->Compress(MaxSize); }

// Clear comes first, so an empty stream leaves a null blob. Chunks have the piece size: 100000
// bytes with 65502-byte pieces are read as 65502 and then 34498.
void TBlob::LoadFromStream(TStream& Stream) {
  Clear();
  const int64_t size = Stream.Size();
  if (size <= 0) return;
  Stream.SetPosition(0);
  std::vector<uint8_t> buffer(static_cast<size_t>(GetPieceSize()));
  int64_t position = 0;
  // Only what the stream hands over is written, up to its announced size: a
  // stream that ends early leaves no invented bytes in the blob.
  while (position < size) {
    const int64_t want = std::min<int64_t>(int64_t(buffer.size()), size - position);
    const int64_t got = Stream.Read(buffer.data(), want);
    if (got <= 0) break;
    Write(uint32_t(position), uint32_t(got), buffer.data());
    position += got;
  }
}

// The stream is emptied and rewound first. A Read that returns 0 ends the copy early.
void TBlob::SaveToStream(TStream& Stream) {
  Stream.SetSize(0);
  Stream.SetPosition(0);
  const uint32_t size = GetSize();
  std::vector<uint8_t> buffer(static_cast<size_t>(GetPieceSize()));
  uint32_t position = 0;
  while (position < size) {
    const uint32_t n = Read(position, std::min<uint32_t>(uint32_t(buffer.size()), size - position),
                            buffer.data());
    if (n == 0) break;
    Stream.WriteBuffer(buffer.data(), n);
    position += n;
  }
}

void TBlob::Commit() {
  if (!Rollback) return;
  // The view must not go on naming the copy about to be released.
  SetUseRollback(false);
  TCRBlobData* old = Rollback;
  Rollback = nullptr;
  old->Free();
}

// The view is turned off first, so that old is the current content and not the rollback copy
// itself.
void TBlob::Cancel() {
  if (!Rollback) return;
  SetUseRollback(false);
  TCRBlobData* old = Data;
  Data = Rollback;
  Rollback = nullptr;
  old->Free();
}

// The blob then shares NewData with its other holders. The view must be off, or turning it off
// would put the parked content back over NewData.
void TBlob::SetData(TCRBlobData* NewData) {
  if (NewData == Data) return;
  IB_ASSERT(!GetUseRollback(), "MemData");
  IB_ASSERT(NewData != nullptr, "MemData");
  NewData->AddRef();
  TCRBlobData* old = Data;
  Data = NewData;
  TSharedObject::Free(old);
}

// FromRollback shares the rollback copy when there is one, and the current content otherwise. With
// both flags false, the clone keeps its own empty content. Release hands the caller the one
// reference.
TBlob* TBlob::Clone(bool FromRollback, bool CopyContent) {
  TSharedRef<TBlob> clone(CreateClone());
  if (FromRollback) {
    TRollbackView view(this, true);
    clone->SetData(Data);
  } else if (CopyContent) {
    clone->SetData(Data);
  }
  return clone.Release();
}

// Turning the view on again does nothing, so Parked is never overwritten. Turning it on without a
// rollback copy shows the current content.
void TBlob::SetUseRollback(bool Value) noexcept {
  if (Value) {
    if (!Parked && Rollback) {
      Parked = Data;
      Data = Rollback;
    }
  } else if (Parked) {
    Data = Parked;
    Parked = nullptr;
  }
}

// Only the first piece is examined.
bool TBlob::IsEmpty() {
  CheckValue();
  return !Data->FirstPiece || Data->FirstPiece->Used == 0;
}

// After a Write of 0 bytes the blob counts as empty but no longer as null.
bool TBlob::IsNull() {
  CheckValue();
  return Data->IsNull && (!Data->FirstPiece || Data->FirstPiece->Used == 0);
}

// Character position to byte offset: 5 becomes 10. GetAnsiPos halves it, so 11 becomes 5.
uint32_t TBlob::GetUnicodePos(uint32_t Pos) const {
  IB_ASSERT(IsUnicode, "MemData");
  return Pos * 2;
}

uint32_t TBlob::GetAnsiPos(uint32_t Pos) const {
  IB_ASSERT(!IsUnicode, "MemData");
  return Pos / 2;
}

std::string TBlob::GetAsAnsiString() {
  if (IsUnicode) return Utf16ToUtf8(GetAsWideString());
  std::string s(GetSize(), '\0');
  Read(0, uint32_t(s.size()), s.data());
  return s;
}

void TBlob::SetAsAnsiString(const std::string& S) {
  if (IsUnicode) {
    SetAsWideString(Utf8ToUtf16(S));
    return;
  }
  Clear();
  Write(0, uint32_t(S.size()), S.data());
}

// A 5-byte content gives 3 units; Count 0 reads up to the end.
std::u16string TBlob::GetAsWideString() {
  if (!IsUnicode) return Utf8ToUtf16(GetAsAnsiString());
  // Zero-filled, so that an odd byte size leaves no unit half written.
  std::u16string w((uint64_t(GetSize()) + 1) / 2, u'\0');
  Read(0, 0, w.data());
  return w;
}

// A blob that is not Unicode stores the UTF-8 bytes of W.
void TBlob::SetAsWideString(const std::u16string& W) {
  if (IsUnicode) {
    Clear();
    Write(0, uint32_t(W.size() * 2), W.data());
    return;
  }
  SetAsBytes(Encoding::UTF8()->GetWideBytes(W));
}

std::vector<uint8_t> TBlob::GetAsBytes() {
  std::vector<uint8_t> b(GetSize());
  Read(0, uint32_t(b.size()), b.data());
  return b;
}

// The bytes are stored as given, whatever IsUnicode says. An empty B leaves the blob empty but not
// null, because Write clears the mark.
void TBlob::SetAsBytes(const std::vector<uint8_t>& B) {
  Clear();
  Write(0, uint32_t(B.size()), B.data());
}
