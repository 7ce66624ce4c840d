// The reference-counted buffered reader and writer for line-oriented
// protocols over a transport its descendant supplies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dataaccess/CancellationToken.h"
#include "foundation/CLRClasses.h"
#include "recorddata/SharedObjects.h"
#include "runtime/Streams.h"

inline constexpr int32_t WebReadBufferSize = 32768;
inline constexpr int32_t WebWriteBufferSize = 16384;
// A line may not grow past this many buffered bytes: the peer is not trusted.
inline constexpr int32_t WebMaxLineBytes = 3276799;

// Counted like every shared object: created holding one reference, Release
// drops one and destroys the object with the last. A descendant fills the four raw operations. Buffers are
// byte arrays with an offset and a count that lie inside them.
class TCRWebHandler : public TSharedObject {
  IB_OBJECT_CLASS(TCRWebHandler, TSharedObject)

public:
  TCRWebHandler();
  TCRWebHandler(const TCRWebHandler&) = delete;
  TCRWebHandler& operator=(const TCRWebHandler&) = delete;

  // From now on writes collect in a 16384-byte buffer.
  void StartWriteBuffering();
  // Ends buffering and writes out what the buffer holds.
  void FlushWriteBuffer();
  void WriteBuffer(const TBytes& Data, int32_t Offset, int32_t Count);
  void WriteBuffer(const TBytes& Data) { WriteBuffer(Data, 0, int32_t(Data.size())); }
  // The text and CR LF, encoded (UTF-8 when Enc is nil).
  void WriteLine(const std::string& Text, const Encoding* Enc = nullptr);

  void ResetReadBuffer();
  // Reads once more when fewer than Count bytes are buffered and either
  // Timeout is negative or data arrives within it; answers the bytes
  // buffered.
  int32_t FillReadBuffer(int32_t Count, int32_t Timeout);
  // Takes up to Count buffered bytes into Data (discards them when nil).
  int32_t ReadFromBuffer(TBytes* Data, int32_t Offset, int32_t Count);
  int32_t ReadFromBufferToStream(TStream* Stream, int32_t Count);
  // The buffered bytes, then at most one raw read for the rest.
  int32_t ReadNoWait(TBytes* Data, int32_t Offset, int32_t Count);
  int32_t ReadNoWaitToStream(TStream* Stream, int32_t Count);
  // The next line without its CR LF (a lone LF does not end one); empty
  // when not connected. A peer that stops sending ends it with
  // SocketException; a line over the cap raises "Read string is too large
  // to process"; a cancelled token raises OperationCanceledException.
  void ReadLine(std::string& Text, const Encoding* Enc, const TScCancellationToken* Token);
  void ReadLine(std::string& Text, const TScCancellationToken* Token = nullptr) {
    ReadLine(Text, nullptr, Token);
  }

  // Bytes buffered and not yet taken.
  int32_t BufferedCount() const { return FReadEnd - FReadPos; }

  // Set by descendants when the transport fails.
  std::string LastError;

protected:
  ~TCRWebHandler() override = default;

  virtual void RawWrite(const TBytes& Buffer, int32_t Offset, int32_t Count);
  virtual bool IsConnected();
  // Told when a raw read gave less than 1 byte.
  virtual void ReadFailed();
  virtual int32_t RawRead(TBytes& Buffer, int32_t Offset, int32_t Count);
  // Whether data waits; the base answers from the read buffer alone.
  virtual bool HasData(int32_t Timeout);

private:
  // One raw read into the read buffer's free space; a result below 1 tells
  // ReadFailed and counts as nothing.
  int32_t ReadIntoBuffer();
  // After a take: an empty buffer starts over, a far-gone position moves
  // the unread bytes to the front.
  void Compact();

  TBytes FLineBuffer;
  TBytes FWriteBuffer;
  int32_t FWriteCount = 0;
  bool FWriteBuffering = false;
  TBytes FReadBuffer;
  int32_t FReadPos = 0;
  int32_t FReadEnd = 0;
};
