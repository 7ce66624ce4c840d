// The buffered line reader and writer over a descendant's raw transport.
#include "dataaccess/CRWebHandler.h"

#include <algorithm>
#include <cstring>

#include "dataaccess/CRVioBase.h"

// Both the line buffer and the read buffer start at 32768 bytes. The write buffer stays empty
// until StartWriteBuffering sizes it.
TCRWebHandler::TCRWebHandler()
    : FLineBuffer(WebReadBufferSize, 0), FReadBuffer(WebReadBufferSize, 0) {}

// Each of the four raw operations raises the abstract error until a descendant overrides it.
void TCRWebHandler::RawWrite(const TBytes&, int32_t, int32_t) { RaiseAbstractError(); }
bool TCRWebHandler::IsConnected() { RaiseAbstractError(); }
void TCRWebHandler::ReadFailed() { RaiseAbstractError(); }
int32_t TCRWebHandler::RawRead(TBytes&, int32_t, int32_t) { RaiseAbstractError(); }
// Timeout is ignored here. The answer only says whether unread bytes lie between FReadPos and
// FReadEnd, so FillReadBuffer with a non-negative Timeout reads from the transport only when a
// descendant answers otherwise.
bool TCRWebHandler::HasData(int32_t) { return FReadPos < FReadEnd; }

// ---- Writing ----

void TCRWebHandler::StartWriteBuffering() {
  // The buffer is allocated (zeroed) only when its size differs from 16384. FWriteCount is left as
  // it stands.
  if (FWriteBuffer.size() != size_t(WebWriteBufferSize)) FWriteBuffer.assign(WebWriteBufferSize, 0);
  FWriteBuffering = true;
}

void TCRWebHandler::FlushWriteBuffer() {
  // Buffering ends before the raw write, so every later WriteBuffer goes straight to RawWrite
  // until buffering is started again.
  FWriteBuffering = false;
  if (FWriteCount > 0) {
    const int32_t count = FWriteCount;
    // The count is cleared before RawWrite, so if RawWrite throws, the buffered bytes are dropped
    // and not written a second time.
    FWriteCount = 0;
    RawWrite(FWriteBuffer, 0, count);
  }
}

void TCRWebHandler::WriteBuffer(const TBytes& Data, int32_t Offset, int32_t Count) {
  // When not buffering, or when the buffer is empty and the chunk is at least 16384 bytes, the
  // data goes out in one raw write without a copy.
  if (!FWriteBuffering || (FWriteCount == 0 && Count >= WebWriteBufferSize)) {
    RawWrite(Data, Offset, Count);
    return;
  }
  while (Count > 0) {
    // Only what fits is copied. For example, with 16000 bytes buffered and Count 1000, 384 are
    // copied, the full buffer is written, and the loop continues with 616.
    const int32_t n = std::min(Count, WebWriteBufferSize - FWriteCount);
    std::memcpy(FWriteBuffer.data() + FWriteCount, Data.data() + Offset, size_t(n));
    FWriteCount += n;
    Offset += n;
    Count -= n;
    if (FWriteCount == WebWriteBufferSize) {
      FWriteCount = 0;
      RawWrite(FWriteBuffer, 0, WebWriteBufferSize);
      // After a flush, a remainder above 14335 bytes is written directly rather than through the
      // buffer. For example, 20000 left goes out in one RawWrite, while 10000 left is copied in.
      if (Count > WebWriteBufferSize - 2049) {
        RawWrite(Data, Offset, Count);
        return;
      }
    }
  }
}

void TCRWebHandler::WriteLine(const std::string& Text, const Encoding* Enc) {
  if (!Enc) Enc = Encoding::Default();
  const std::string line = Text + "\r\n";
  // The line buffer grows to four bytes per char of the line before encoding and never shrinks.
  const size_t needed = line.size() * 4;
  if (FLineBuffer.size() < needed) FLineBuffer.resize(needed);
  const int32_t n = Enc->GetBytesInto(line, 1, int32_t(line.size()), FLineBuffer, 0);
  WriteBuffer(FLineBuffer, 0, n);
}

// ---- Reading ----

void TCRWebHandler::ResetReadBuffer() { FReadPos = FReadEnd = 0; }

void TCRWebHandler::Compact() {
  if (FReadPos == FReadEnd) {
    FReadPos = FReadEnd = 0;
  } else if (FReadPos >= WebReadBufferSize) {
    std::memmove(FReadBuffer.data(), FReadBuffer.data() + FReadPos, size_t(FReadEnd - FReadPos));
    FReadEnd -= FReadPos;
    FReadPos = 0;
  }
}

int32_t TCRWebHandler::ReadIntoBuffer() {
  // Room is the free tail of the read buffer. A full buffer answers 0 without any raw read.
  const int32_t room = int32_t(FReadBuffer.size()) - FReadEnd;
  if (room < 1) return 0;
  const int32_t got = RawRead(FReadBuffer, FReadEnd, room);
  if (got < 1) {
    ReadFailed();
    return 0;
  }
  // FReadEnd advances by at most room even if the raw read claims more, but the unclamped count is
  // returned.
  FReadEnd += std::min(got, room);
  return got;
}

int32_t TCRWebHandler::FillReadBuffer(int32_t Count, int32_t Timeout) {
  if (BufferedCount() < Count && (Timeout < 0 || HasData(Timeout))) {
    // The buffer grows by 4096 bytes only when Count plus FReadEnd exceeds its size, and one raw
    // read follows, so the result may still be below Count.
    if (FReadBuffer.size() < size_t(Count) + size_t(FReadEnd)) FReadBuffer.resize(FReadBuffer.size() + 4096);
    ReadIntoBuffer();
  }
  return BufferedCount();
}

int32_t TCRWebHandler::ReadFromBuffer(TBytes* Data, int32_t Offset, int32_t Count) {
  // Count is clamped to the range 0 to the buffered count, so a negative Count takes nothing and
  // still compacts.
  const int32_t n = std::max(0, std::min(Count, BufferedCount()));
  if (n > 0 && Data) std::memcpy(Data->data() + Offset, FReadBuffer.data() + FReadPos, size_t(n));
  FReadPos += n;
  Compact();
  return n;
}

int32_t TCRWebHandler::ReadFromBufferToStream(TStream* Stream, int32_t Count) {
  IB_ASSERT(Stream, "CRVio");
  const int32_t n = std::max(0, std::min(Count, BufferedCount()));
  if (n > 0) Stream->WriteBuffer(FReadBuffer.data() + FReadPos, n);
  FReadPos += n;
  Compact();
  return n;
}

int32_t TCRWebHandler::ReadNoWait(TBytes* Data, int32_t Offset, int32_t Count) {
  int32_t total = ReadFromBuffer(Data, Offset, Count);
  if (total >= Count) return total;
  // A take that stopped short of Count must have emptied the buffer. Leftover bytes here mean the
  // counts disagree.
  if (BufferedCount() > 0) throw Exception("ReadNoWait internal error");
  const int32_t rest = Count - total;
  // A rest of 2048 bytes or more goes straight into Data, skipping the read buffer. A smaller
  // rest, or a nil Data that only discards, goes through one buffered read.
  if (rest > 2047 && Data) {
    const int32_t got = RawRead(*Data, Offset + total, rest);
    if (got < 1) {
      ReadFailed();
      return total;
    }
    return total + std::min(got, rest);
  }
  ReadIntoBuffer();
  return total + ReadFromBuffer(Data, Offset + total, rest);
}

int32_t TCRWebHandler::ReadNoWaitToStream(TStream* Stream, int32_t Count) {
  int32_t total = ReadFromBufferToStream(Stream, Count);
  if (total >= Count) return total;
  if (BufferedCount() > 0) throw Exception("ReadNoWait internal error");
  ReadIntoBuffer();
  return total + ReadFromBufferToStream(Stream, Count - total);
}

void TCRWebHandler::ReadLine(std::string& Text, const Encoding* Enc,
                             const TScCancellationToken* Token) {
  Text.clear();
  if (!IsConnected()) return;
  int32_t scan = FReadPos;
  int32_t lineEnd = -1;
  for (;;) {
    // The bound i + 1 < FReadEnd keeps both bytes of the pair inside the unread data.
    for (int32_t i = scan; i + 1 < FReadEnd; ++i) {
      if (FReadBuffer[i] == '\r' && FReadBuffer[i + 1] == '\n') {
        lineEnd = i;
        break;
      }
    }
    if (lineEnd >= 0) break;
    // A CR last in the buffer may meet its LF in the next read.
    scan = std::max(FReadPos, FReadEnd - 1);
    // The cap is tested before each further read, so a peer that never sends CR LF cannot grow the
    // buffer past about 3.2 MB.
    if (BufferedCount() > WebMaxLineBytes) throw Exception("Read string is too large to process");
    // A full buffer grows by 32768 bytes so that ReadIntoBuffer finds room.
    if (FReadEnd == int32_t(FReadBuffer.size())) FReadBuffer.resize(FReadBuffer.size() + WebReadBufferSize);
    if (ReadIntoBuffer() < 1) {
      // Nothing more comes: a line that cannot end must not be waited for.
      throw SocketException(LastError.empty() ? std::string("connection closed") : LastError);
    }
    // Cancellation is tested only after a read returned data. A RawRead that blocks is not
    // interrupted by the token.
    if (Token) Token->ThrowIfCancellationRequested();
  }
  if (!Enc) Enc = Encoding::Default();
  // For example, with FReadPos 10 and CR at 15, the text is bytes 10 to 14 and FReadPos becomes
  // 17, past the LF.
  Text = Enc->GetStringRange(FReadBuffer, FReadPos, lineEnd - FReadPos);
  FReadPos = lineEnd + 2;
  Compact();
}
