// Streams of bytes: the abstract stream and the memory stream.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/Exceptions.h"
#include "runtime/Object.h"

IB_EXCEPTION_CLASS(EStreamError, Exception)
IB_EXCEPTION_CLASS(EReadError, EStreamError)
IB_EXCEPTION_CLASS(EWriteError, EStreamError)

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A position in a run of bytes, with reading, writing and seeking. Read and
// Write move as far as they can and return the count moved; ReadBuffer and
// WriteBuffer raise EReadError "Stream read error" or EWriteError "Stream
// write error" when not all of it could be moved.
class TStream : public TObject {
  IB_OBJECT_CLASS(TStream, TObject)

public:
  virtual int64_t Read(void* buffer, int64_t count);
  virtual int64_t Write(const void* buffer, int64_t count);
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin);
  virtual int64_t Size();
  virtual void SetSize(int64_t size);

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source's position; count 0 copies all of source
  // from its start. Returns the bytes copied.
  int64_t CopyFrom(TStream* source, int64_t count);
};

// A stream over a growable block of memory. Writing past the end grows it
// (a gap left by seeking past the end reads as zero bytes).
class TMemoryStream : public TStream {
  IB_OBJECT_CLASS(TMemoryStream, TStream)

public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  // Keeps the position, also when it now lies past the end.
  void SetSize(int64_t size) override;

  uint8_t* Memory() noexcept { return data_.data(); }
  void Clear() noexcept;
  // Replaces the content with all of source; the position goes to 0.
  void LoadFromStream(TStream* source);
  // Writes the whole content at dest's position.
  void SaveToStream(TStream* dest);

private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};
