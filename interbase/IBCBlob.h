// The server blob (TIBCBlob): the record store's blob that also knows its
// server BLOB by id and reads or writes it through a client blob handle.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "interbase/IBCCall.h"
#include "recorddata/Blob.h"

class TGDSConnection;
class TGDSTransaction;

inline constexpr int32_t isc_segment = 335544366;
inline constexpr int32_t isc_segstr_eof = 335544367;

class TIBCBlob : public TCompressedBlob {
  IB_OBJECT_CLASS(TIBCBlob, TCompressedBlob)

public:
  TIBCBlob(TGDSConnection* Connection, TGDSTransaction* Transaction, bool IsUnicode = false);

  TBlob* CreateClone() override;
  // Loads the content when a new id is waiting.
  void CheckValue() override;
  uint32_t GetSize() override;
  uint32_t GetSizeAnsi() override;
  // Closes the handle and forgets the id.
  void FreeBlob() override;
  uint32_t Read(uint32_t Position, uint32_t Count, void* Dest) override;
  void Write(uint32_t Position, uint32_t Count, const void* Source) override;
  void Clear() override;
  void Truncate(uint32_t NewSize) override;
  void Cancel() override;

  void SetConnection(TGDSConnection* Value);
  void SetTransaction(TGDSTransaction* Value);
  // Closes what is open, then keeps Id as the server BLOB.
  void SetID(const ISC_QUAD& Id);
  const ISC_QUAD& GetID() const { return *FID; }
  // The id's cell: parameter binding points an input variable at it.
  ISC_QUAD* GetIDPtr() { return FID.get(); }
  void SetCharsetID(int32_t Value);
  // The set a text blob's content is in (-1: bytes): the server converts a
  // text segment by segment, so WriteBlob ends each between two of its
  // characters, and keeps each short enough for any conversion of it. A
  // Unicode blob's content goes as UTF-8 whatever it names.
  void SetTextCharsetID(int32_t Value) { FTextCharsetID = Value; }
  // The content lent by its owner instead of written into the pieces (an
  // 8-bit blob only): the bytes stay the owner's, who keeps them alive and
  // unchanged until it ends the loan, and are what the blob reads and what
  // WriteBlob stores meanwhile, with no copy. Any change of the content
  // ends the loan, and one that keeps bytes of it (a write, a truncation to
  // a length, a clone) first copies them into the pieces.
  void LendContent(const void* Bytes, uint32_t Size);
  // The content is empty again (the bytes are no longer read).
  void EndLoan() noexcept;
  bool Lent() const { return FLent != nullptr; }
  void SetCached(bool Value);
  void SetStreamed(bool Value);
  void SetSubType(int32_t Value);
  bool GetCached() const { return FCached; }
  // The caller wrote the content into the pieces (a parameter's value).
  bool GetWrittenThroughCache() const { return FWrittenThroughCache; }
  bool HasSubType() const { return FHasSubType; }
  int32_t GetSubType() const { return FSubType; }
  bool GetStreamed() const { return FStreamed; }
  // A new id arrived; its content loads on first need.
  void SetUnread() { FUnread = true; }
  bool GetUnread() const { return FUnread; }
  // True while a blob handle is open.
  bool HandleOpen() const { return *FHandle != 0; }

  // ---- server operations ----
  void OpenBlob();
  void CreateBlob();
  void CloseBlob();
  // CloseBlob for cleanup paths: a failure to close is not news there.
  void CloseBlobQuietly() noexcept;
  void PutSegment(uint16_t Length, const void* Buffer);
  void EnsureInfo();
  // Loads the whole content from the server into the pieces.
  void ReadBlob();
  // Stores the pieces as a new server BLOB (a new id).
  void WriteBlob();

  int32_t TotalLength() const { return FTotalLength; }
  int32_t SegmentCount() const { return FSegmentCount; }
  int32_t MaxSegment() const { return FMaxSegment; }

protected:
  ~TIBCBlob() override;
  void BeforeDestroy() override;

private:
  TGDS& GDS() const;
  void CheckHandles();
  void Check(ISC_STATUS Result);
  void BuildBPB();
  void ReadInfo();
  // Positions a stream blob's handle from its start; "Can't set BLOB read
  // position" when the server ends elsewhere.
  void Seek(uint32_t Position);
  // Reads into Dest until Count bytes came or the stream ended; answers the
  // bytes read and whether the end was met.
  uint32_t GetSegments(uint32_t Count, uint8_t* Dest, bool& AtEnd);
  // The lent bytes become the pieces' content, and the loan ends.
  void TakeLoan();

  TGDSConnection* FConnection;
  TGDSTransaction* FTransaction;
  std::unique_ptr<ISC_QUAD> FID;
  // The handle cell: the client keeps its address while the blob is open.
  std::unique_ptr<ISC_HANDLE> FHandle;
  std::unique_ptr<ISC_STATUS[]> FStatus;
  bool FOpened = false;
  bool FInfoValid = false;
  int32_t FTotalLength = 0;
  int32_t FSegmentCount = 0;
  int32_t FMaxSegment = 0;
  std::vector<uint8_t> FBPB;
  bool FBPBDirty = true;
  bool FCached = true;
  bool FStreamed = false;
  bool FCreated = false;
  bool FWrittenThroughCache = false;
  bool FHasSubType = false;
  int32_t FSubType = 0;
  int32_t FCharsetID = -1;
  int32_t FTextCharsetID = -1;
  bool FUnread = false;
  const uint8_t* FLent = nullptr;
  uint32_t FLentSize = 0;
};
