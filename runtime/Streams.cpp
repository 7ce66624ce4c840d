// The abstract stream and the memory stream.
#include "runtime/Streams.h"

#include <algorithm>
#include <cstring>

int64_t TStream::Read(void*, int64_t) { RaiseAbstract("TStream.Read", true); }
int64_t TStream::Write(const void*, int64_t) { RaiseAbstract("TStream.Write", true); }
int64_t TStream::Seek(int64_t, TSeekOrigin) { RaiseAbstract("TStream.Seek", true); }

int64_t TStream::Size() {
  // Measures by seeking to the end and back, relying on Seek returning the new position; the
  // position is left where it was.
  const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(int64_t) { RaiseAbstract("TStream.SetSize"); }

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A zero count never reaches Read; any short read raises.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream* source, int64_t count) {
  // A count of 0 copies the whole source from its start; any other count copies from the source's
  // current position.
  if (count == 0) {
    source->SetPosition(0);
    count = source->Size();
  }
  const int64_t total = count;
  constexpr int64_t kChunk = 61440;
  // The buffer holds at most one 61440-byte chunk, however large the copy.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kChunk)));
  while (count > 0) {
    const int64_t n = std::min(count, kChunk);
    source->ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    count -= n;
  }
  return total;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t size = Size();
  // Reading at or past the end, or at a negative position, yields 0 bytes rather than raising.
  if (position_ < 0 || count <= 0 || position_ >= size) return 0;
  const int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (position_ < 0 || count <= 0) return 0;
  const int64_t end = position_ + count;
  // Writing past the end grows the data; a gap left by seeking beyond the end is zero-filled by
  // resize.
  if (end > Size()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

// Positions are not clamped; Read and Write deal with negative or past-end ones.
int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: position_ = offset; break;
    case TSeekOrigin::soCurrent: position_ += offset; break;
    case TSeekOrigin::soEnd: position_ = Size() + offset; break;
  }
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("Stream size cannot be negative");
  // The position is left as it is, even past the new end.
  data_.resize(static_cast<size_t>(size));
}

void TMemoryStream::Clear() noexcept {
  data_.clear();
  data_.shrink_to_fit();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream* source) {
  source->SetPosition(0);
  const int64_t size = source->Size();
  // The bytes are read into a separate buffer and swapped in, so the current data survives a
  // failing read.
  std::vector<uint8_t> data(static_cast<size_t>(size));
  source->ReadBuffer(data.data(), size);
  data_.swap(data);
  position_ = 0;
}

// Writes every byte, whatever the current position.
void TMemoryStream::SaveToStream(TStream* dest) { dest->WriteBuffer(data_.data(), Size()); }
