// Blob values of the record store: content kept as a chain of memory pieces
// (TCRBlobData), and the shared blob (TBlob) with its rollback copy and its
// 8-bit, UTF-16 and byte views.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recorddata/SharedObjects.h"

class TStream;

#pragma pack(push, 1)
// Header of one piece; the piece's data area follows it in the same block.
struct TPieceHeader {
  uintptr_t Owner;  // identity of the content whose chain holds it; 0 while unlinked
  int32_t Size;     // capacity of the data area, at least 1
  int32_t Used;     // data bytes in use, 0 to Size
  TPieceHeader* Prev;
  TPieceHeader* Next;
  uint16_t Reserved;
};
#pragma pack(pop)
static_assert(sizeof(TPieceHeader) == 34);
using PPieceHeader = TPieceHeader*;

// Default piece capacities: with the header, 64 KB and 17 x 64 KB.
inline constexpr int32_t BlobPieceSize = 65536 - int32_t(sizeof(TPieceHeader));
inline constexpr int32_t BlobLargePieceSize = 17 * 65536 - int32_t(sizeof(TPieceHeader));

// A blob's content: the concatenation of the used bytes of its pieces.
class TCRBlobData : public TSharedObject {
  IB_OBJECT_CLASS(TCRBlobData, TSharedObject)

public:
  TCRBlobData();

  virtual uint32_t GetSize();
  virtual void SetSize(uint32_t NewSize);
  virtual void Clear();
  virtual void Truncate(uint32_t NewSize);
  // Bytes copied into Dest from Position on; Count 0 means up to the end.
  virtual uint32_t Read(uint32_t Position, uint32_t Count, void* Dest);
  // Writes Count bytes at Position, cut to the current size so that no gap
  // is left; the content grows as needed.
  virtual void Write(uint32_t Position, uint32_t Count, const void* Source);

  // Merges the pieces into pieces of capacity MaxSize (0: the whole size).
  void Compress(int32_t MaxSize);
  // Target takes this content's pieces; this content continues in one piece.
  void MovePiecesTo(TCRBlobData* Target);
  void ShrinkPieces();

  void AllocPiece(PPieceHeader& Piece, int32_t Size);
  void AppendPiece(PPieceHeader Piece);
  void UnlinkPiece(PPieceHeader Piece);
  void FreePiece(PPieceHeader Piece);
  void ReallocPiece(PPieceHeader& Piece, int32_t NewSize);
  void ShrinkPiece(PPieceHeader& Piece);
  static void* PieceData(PPieceHeader Piece);

  PPieceHeader FirstPiece = nullptr;
  int32_t PieceSize = BlobPieceSize;
  int32_t LargePieceSize = BlobLargePieceSize;
  bool IsNull = true;

protected:
  ~TCRBlobData() override;

private:
  // Inserts an unlinked piece into the chain right after Prev.
  void InsertPieceAfter(PPieceHeader Prev, PPieceHeader Piece);
  void FreeAllPieces();
  // The first piece of the content Clear dropped (up to a large piece's
  // size), unlinked, for the next AllocPiece: content replaced again and again (a parameter's at every
  // execution) reuses its storage instead of freeing and allocating it
  // each time, which at the heap's top makes the C library hand the pages
  // back and fault them in again.
  PPieceHeader spare_ = nullptr;
};

class TBlob : public TSharedObject {
  IB_OBJECT_CLASS(TBlob, TSharedObject)

public:
  explicit TBlob(bool IsUnicode = false);

  virtual TBlob* CreateClone();
  virtual TCRBlobData* CreateBlobData();
  // The server blob loads its content here.
  virtual void CheckValue() {}
  // Moves the current pieces into a new rollback copy.
  virtual void SaveToRollback();
  virtual uint32_t GetSize();
  virtual void SetSize(uint32_t NewSize);
  virtual void SetIsUnicode(bool Value);
  // Bytes of the UTF-16 content as 8-bit text (UTF-16 blobs only).
  virtual uint32_t GetSizeAnsi();
  // Bytes of the 8-bit content as UTF-16 text (8-bit blobs only).
  virtual uint32_t GetSizeUnicode();
  // The server blob closes its server handle here.
  virtual void FreeBlob() {}
  virtual uint32_t Read(uint32_t Position, uint32_t Count, void* Dest);
  virtual void Write(uint32_t Position, uint32_t Count, const void* Source);
  virtual void Clear();
  virtual void Truncate(uint32_t NewSize);
  virtual void Compress(int32_t MaxSize);
  // Replaces the content with the stream's bytes, from its start to its end.
  virtual void LoadFromStream(TStream& Stream);
  // Replaces the stream's content with the blob's.
  virtual void SaveToStream(TStream& Stream);
  // Drops the rollback copy: the change stays.
  virtual void Commit();
  // Drops the current content: the rollback copy becomes current again.
  virtual void Cancel();

  // Raises "Invalid BLOB" unless the blob is alive.
  void CheckAlive() const;
  void EnableRollback() { RollbackEnabled = true; }
  bool HasRollback() const { return Rollback != nullptr; }
  TCRBlobData* GetData() const { return Data; }
  void SetData(TCRBlobData* NewData);
  void AssignData(TBlob* Source) { SetData(Source->Data); }
  // A new blob sharing this one's content (or its rollback view's); the
  // caller owns its one reference.
  TBlob* Clone(bool FromRollback = false, bool CopyContent = true);
  bool GetUseRollback() const { return Parked != nullptr; }
  void SetUseRollback(bool Value) noexcept;
  bool IsEmpty();
  bool IsNull();
  int32_t GetPieceSize() const { return Data->PieceSize; }
  uint32_t GetUnicodePos(uint32_t Pos) const;
  uint32_t GetAnsiPos(uint32_t Pos) const;

  void AllocPiece(PPieceHeader& Piece, int32_t Size) { Data->AllocPiece(Piece, Size); }
  void FreePiece(PPieceHeader Piece) { Data->FreePiece(Piece); }
  void AppendPiece(PPieceHeader Piece) { Data->AppendPiece(Piece); }
  void ShrinkPiece(PPieceHeader& Piece) { Data->ShrinkPiece(Piece); }
  void ShrinkPieces() { Data->ShrinkPieces(); }
  PPieceHeader FirstPiece() const { return Data->FirstPiece; }

  std::string GetAsAnsiString();
  void SetAsAnsiString(const std::string& S);
  std::string GetAsString() { return GetAsAnsiString(); }
  void SetAsString(const std::string& S) { SetAsAnsiString(S); }
  std::u16string GetAsWideString();
  void SetAsWideString(const std::u16string& W);
  std::vector<uint8_t> GetAsBytes();
  void SetAsBytes(const std::vector<uint8_t>& B);

  TCRBlobData* Data = nullptr;
  bool IsUnicode = false;
  bool RollbackEnabled = false;
  TCRBlobData* Rollback = nullptr;

protected:
  ~TBlob() override;
  void BeforeDestroy() override;

private:
  static constexpr uint8_t AliveMark = 221;
  TCRBlobData* Parked = nullptr;  // the current content while the rollback view is on
  uint8_t Alive = AliveMark;
};

// Shows a blob's rollback copy for one scope when asked and when there is
// one; the current content comes back when the scope ends.
class TRollbackView {
public:
  TRollbackView(TBlob* Blob, bool UseRollback) noexcept
      : blob_(Blob), on_(UseRollback && !Blob->GetUseRollback() && Blob->HasRollback()) {
    if (on_) blob_->SetUseRollback(true);
  }
  ~TRollbackView() {
    if (on_) blob_->SetUseRollback(false);
  }
  TRollbackView(const TRollbackView&) = delete;
  TRollbackView& operator=(const TRollbackView&) = delete;

private:
  TBlob* blob_;
  bool on_;
};

// The blob class of record fields; the server blob derives from it.
class TCompressedBlob : public TBlob {
  IB_OBJECT_CLASS(TCompressedBlob, TBlob)

public:
  using TBlob::TBlob;

protected:
  ~TCompressedBlob() override = default;
};
