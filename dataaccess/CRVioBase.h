// The abstract byte-stream transport TCRVio (read-ahead buffer, timeouts,
// retried writes, close handler, background receive) and SocketException.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CLRClasses.h"
#include "runtime/Exceptions.h"
#include "runtime/Format.h"
#include "runtime/Object.h"
#include "runtime/Threads.h"

// A transport failure with the transport's own error code (0 when none).
class SocketException : public Exception {
public:
  explicit SocketException(const std::string& Message) : Exception(Message) {}
  SocketException(const std::string& Message, int32_t Code) : Exception(Message), ErrorCode(Code) {}
  SocketException(const std::string& Fmt, std::initializer_list<FormatArg> Args, int32_t Code)
      : Exception(Format(Fmt, Args)), ErrorCode(Code) {}
  const char* ClassName() const noexcept override { return "SocketException"; }

  int32_t ErrorCode = 0;
};

inline constexpr const char* SIOError = "Input/Output error";
inline constexpr int32_t VioReadBufferSize = 32768;
// Reads asking for less than this go through the read buffer.
inline constexpr int32_t VioBufferedReadLimit = 2048;

class TCRVio;
class TAsyncReceiveThread;

using TVioEvent = std::function<void(TObject* Sender)>;
// Called on the receive thread when data waits: the state given with the
// request and the asynchronous result (always nil here).
using TReceiveCallback = std::function<void(TObject* State, TObject* Result)>;

// A byte-stream connection. A transport derives from it and fills Connect,
// ReadNoWait, WriteNoWait and WaitForData (and the timeouts it keeps).
// Buffers are byte arrays with an offset and a count that lie inside them.
// A descendant calls Close() in its own destructor: the base destructor
// closes too, but by then the descendant's overrides are gone.
class TCRVio : public TObject {
  IB_OBJECT_CLASS(TCRVio, TObject)

public:
  TCRVio();
  TCRVio(const TCRVio&) = delete;
  TCRVio& operator=(const TCRVio&) = delete;
  ~TCRVio() override;

  virtual int32_t GetTimeout();
  virtual void SetTimeout(int32_t Value);
  virtual int32_t GetConnectionTimeout() { return 0; }
  virtual void SetConnectionTimeout(int32_t) {}
  virtual int32_t GetSendTimeout() { return 0; }
  virtual void SetSendTimeout(int32_t) {}
  virtual int32_t GetReceiveTimeout() { return 0; }
  virtual void SetReceiveTimeout(int32_t) {}
  virtual bool GetConnected() { return !FClosed; }
  // Unblocks the transport so that a waiting receive thread can end.
  virtual void Shutdown() {}
  virtual void CloseHandle() {}
  virtual bool DataAvailable() { return WaitForData(0); }
  // Clears the closed flag and gives the read buffer its size, empty.
  virtual void PrepareConnect();
  virtual void Connect();
  // Closes once: Shutdown, then the receive thread stops (or CloseHandle
  // runs), then the on-close handler, taken out of the object, runs.
  virtual void Close();
  virtual int32_t ReadNoWait(TBytes& Buffer, int32_t Offset, int32_t Count);
  virtual int32_t WriteNoWait(const TBytes& Buffer, int32_t Offset, int32_t Count);
  // Fills Count bytes from the read buffer and the transport; less when the
  // transport has no more (a result below 1 counts as nothing).
  virtual int32_t Read(TBytes& Buffer, int32_t Offset, int32_t Count);
  // Writes through WriteNoWait; three failed attempts in a row, 10 ms
  // apart, or one with the last error code set, end it. Returns the total.
  virtual int32_t Write(const TBytes& Buffer, int32_t Offset, int32_t Count);
  // Timeout in ms, -1 without limit.
  virtual bool WaitForData(int32_t Timeout);
  // Calls Callback on the receive thread once data waits; the callback (or
  // anyone after it) takes the bytes with EndReceive. "Input/Output error"
  // while one is pending.
  virtual void BeginReceive(std::shared_ptr<TBytes> Bytes, int32_t Offset, int32_t Count,
                            TReceiveCallback Callback, TObject* State);
  // Reads the pending request's bytes; getting none ends the receive thread
  // and raises the recorded error, if any, while the vio is open.
  virtual int32_t EndReceive(TObject* Result);

  void SetOnClose(TVioEvent Handler);
  // In this mode the receive thread calls OnData each time data waits.
  void SetNotifyOnData(bool Value);
  bool GetNotifyOnData() const { return FNotifyOnData; }
  TVioEvent OnData;

  // Asks the receive thread to end and wakes it, without waiting.
  void TerminateReceiveThread();
  // Waits for the receive thread to end. Without a receive thread that ever
  // started it returns at once.
  void WaitReceiveFinished();

  std::string LastError;
  int32_t LastErrorCode = 0;

protected:
  bool IsClosed() const { return FClosed; }

private:
  friend class TAsyncReceiveThread;

  int32_t TakeBuffered(TBytes& Buffer, int32_t Offset, int32_t Count);
  void PostRequest(std::shared_ptr<TBytes> Bytes, int32_t Offset, int32_t Count,
                   TReceiveCallback Callback, TObject* State, bool RefuseWhenPending);
  void ClearRequest();
  void StopReceiveThread();
  TAsyncReceiveThread* ReceiveThread();

  std::atomic<bool> FClosed{false};
  TVioEvent FOnClose;
  std::unique_ptr<TAsyncReceiveThread> FReceiveThread;
  bool FNotifyOnData = false;
  std::unique_ptr<TEvent> FReceiveFinished;
  std::atomic<bool> FReceiveStarted{false};
  std::unique_ptr<TCriticalSection> FLock;
  TBytes FReadBuffer;
  int32_t FBufCount = 0;
  int32_t FBufPos = 0;
};
