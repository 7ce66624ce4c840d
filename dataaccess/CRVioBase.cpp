// The byte-stream transport base: buffered reads, retried writes, closing
// and the background receive thread.
#include "dataaccess/CRVioBase.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/ScopeExit.h"

namespace {

// The vio whose receive thread runs on this thread: closing from there must
// not wait for the thread itself.
thread_local const TCRVio* ReceivingVio = nullptr;

}  // namespace

// A thread with a lock and a manual-reset wake event, not set at first.
class TAsyncThread : public TThread {
  IB_OBJECT_CLASS(TAsyncThread, TThread)

public:
  TAsyncThread() : TThread(BackgroundThreadStackSize) {}

  TCriticalSection Lock;
  // The wake event is manual-reset: once set it stays set, so the receive loop passes through it
  // each round until EndReceive or ClearRequest resets it.
  TEvent Wake{false};
};

// Serves one vio: waits to be woken, then for data, then calls the pending
// callback under its lock. Leaving, it closes the vio and reports the end.
class TAsyncReceiveThread : public TAsyncThread {
  IB_OBJECT_CLASS(TAsyncReceiveThread, TAsyncThread)

public:
  explicit TAsyncReceiveThread(TCRVio* Vio) : FVio(Vio) {}
  // Terminating first, then waking, lets a thread blocked on Wake see Terminated and leave instead
  // of looping. WaitFor then blocks until Execute has returned.
  ~TAsyncReceiveThread() override {
    Terminate();
    Wake.SetEvent();
    WaitFor();
  }

  // Callers hold Lock.
  void SetRequest(std::shared_ptr<TBytes> Bytes, int32_t Offset, int32_t Count,
                  TReceiveCallback Callback, TObject* State) {
    // A new request replaces any pending one, buffer and callback included.
    FBytes = std::move(Bytes);
    FOffset = Offset;
    FCount = Count;
    FCallback = std::move(Callback);
    FState = State;
  }
  void ClearCallback() {
    FCallback = nullptr;
    FState = nullptr;
  }
  bool HasCallback() const { return static_cast<bool>(FCallback); }

  std::shared_ptr<TBytes> FBytes;
  int32_t FOffset = 0;
  int32_t FCount = 0;

protected:
  void Execute() override {
    // Set so that the Close calls made on this thread, from a callback or the exit block, skip
    // joining the receive thread, which would wait on itself.
    ReceivingVio = FVio;
    // Cleared at the start so WaitReceiveFinished blocks until this run's exit block sets it.
    FVio->FReceiveFinished->ResetEvent();
    // Also when a callback raised: the vio closes and waiters are released.
    TScopeExit finish([this] {
      try {
        // From here, Close finds the receive thread still registered and calls StopReceiveThread,
        // which returns at once on this thread.
        FVio->CloseHandle();
        FVio->Close();
      } catch (...) {
      }
      FVio->FReceiveFinished->SetEvent();
      TLockGuard guard(Lock);
      ClearCallback();
    });
    while (!Terminated() && !FVio->FClosed) {
      Wake.WaitFor(INFINITE);
      if (Terminated() || FVio->FClosed) break;
      // Terminate and close are checked again because either can happen while the thread waits for
      // data.
      if (FVio->WaitForData(-1) && !Terminated() && !FVio->FClosed) {
        // Holding the thread lock keeps PostRequest, EndReceive and ClearRequest from changing the
        // request while the callback runs.
        TLockGuard guard(Lock);
        // A copy: the callback usually clears the request (EndReceive).
        if (TReceiveCallback callback = FCallback) callback(FState, nullptr);
      }
    }
  }

private:
  TCRVio* FVio;
  TReceiveCallback FCallback;
  TObject* FState = nullptr;
};

TCRVio::TCRVio()
    : FReceiveFinished(std::make_unique<TEvent>(false)),
      FLock(std::make_unique<TCriticalSection>()) {}

TCRVio::~TCRVio() {
  try {
    // Only TCRVio::Close runs here, even for subclasses, since their parts are already destroyed.
    Close();
  } catch (...) {
  }
  // Left only when the vio is destroyed on its own receive thread.
  if (FReceiveThread && ReceivingVio == this) FReceiveThread.release()->Terminate();
}

int32_t TCRVio::GetTimeout() { return GetReceiveTimeout(); }

// One value sets both the receive timeout and the connection timeout.
void TCRVio::SetTimeout(int32_t Value) {
  SetReceiveTimeout(Value);
  SetConnectionTimeout(Value);
}

void TCRVio::PrepareConnect() {
  FClosed = false;
  FBufCount = 0;
  FBufPos = 0;
  // The read buffer is allocated, zero-filled, on each connect. Read relies on it being
  // VioReadBufferSize bytes.
  FReadBuffer.assign(VioReadBufferSize, 0);
}

void TCRVio::Connect() { RaiseAbstractError(); }
int32_t TCRVio::ReadNoWait(TBytes&, int32_t, int32_t) { RaiseAbstractError(); }
int32_t TCRVio::WriteNoWait(const TBytes&, int32_t, int32_t) { RaiseAbstractError(); }
bool TCRVio::WaitForData(int32_t) { RaiseAbstract("TCRVio.WaitForData", true); }

// The flag is checked again under FLock so that only one of several concurrent callers does the
// shutdown and runs the close handler.
void TCRVio::Close() {
  bool closing = false;
  if (!FClosed) {
    TLockGuard guard(*FLock);
    if (!FClosed) {
      FClosed = true;
      closing = true;
    }
  }
  // A repeated Close still stops any receive thread, so a later Close from the destructor joins a
  // thread that closed the vio itself.
  if (!closing) {
    StopReceiveThread();
    return;
  }
  // Shutdown comes first so that a receive thread blocked waiting for data can return. When a
  // thread exists, its exit block closes the handle; otherwise the handle is closed here.
  Shutdown();
  if (ReceiveThread())
    StopReceiveThread();
  else
    CloseHandle();
  TLockGuard guard(*FLock);
  // The handler is moved out, so it runs at most once. It runs under FLock, and its exceptions are
  // swallowed.
  TVioEvent handler = std::move(FOnClose);
  FOnClose = nullptr;
  if (handler) {
    try {
      handler(this);
    } catch (...) {
    }
  }
}

void TCRVio::SetOnClose(TVioEvent Handler) {
  TLockGuard guard(*FLock);
  FOnClose = std::move(Handler);
}

TAsyncReceiveThread* TCRVio::ReceiveThread() {
  TLockGuard guard(*FLock);
  return FReceiveThread.get();
}

void TCRVio::StopReceiveThread() {
  if (ReceivingVio == this) return;
  // The thread is taken under FLock but destroyed after the lock is released. The thread may be in
  // a callback that calls EndReceive, which takes FLock to find the thread, so joining under the
  // lock could deadlock.
  std::unique_ptr<TAsyncReceiveThread> thread;
  {
    TLockGuard guard(*FLock);
    thread = std::move(FReceiveThread);
  }
  // Its destructor terminates it, wakes it and waits for it.
  thread.reset();
}

// Unlike StopReceiveThread, this only asks the thread to end and does not wait.
void TCRVio::TerminateReceiveThread() {
  if (TAsyncReceiveThread* thread = ReceiveThread()) {
    thread->Terminate();
    thread->Wake.SetEvent();
  }
}

void TCRVio::WaitReceiveFinished() {
  // Without a receive thread ever started, this returns at once; once one has run, it waits for
  // its exit block.
  if (FReceiveStarted) FReceiveFinished->WaitFor(INFINITE);
}

int32_t TCRVio::TakeBuffered(TBytes& Buffer, int32_t Offset, int32_t Count) {
  // Example: with FBufCount 100, FBufPos 90 and Count 20, n is 10, FBufPos reaches FBufCount, and
  // both reset to 0.
  const int32_t n = std::min(Count, FBufCount - FBufPos);
  if (n <= 0) return 0;
  std::memcpy(Buffer.data() + Offset, FReadBuffer.data() + FBufPos, size_t(n));
  FBufPos += n;
  if (FBufPos == FBufCount) FBufPos = FBufCount = 0;
  return n;
}

int32_t TCRVio::Read(TBytes& Buffer, int32_t Offset, int32_t Count) {
  IB_ASSERT(Offset >= 0 && Count >= 0 && size_t(Offset) + size_t(Count) <= Buffer.size(), "CRVio");
  int32_t total = TakeBuffered(Buffer, Offset, Count);
  if (total == Count) return total;
  IB_ASSERT(FBufPos == 0 && FBufCount == 0, "CRVio");

  // A small remainder fills the whole internal buffer in one call and serves the excess to later
  // reads. A larger one reads directly into the caller's buffer below.
  if (Count - total < VioBufferedReadLimit) {
    const int32_t got = ReadNoWait(FReadBuffer, 0, int32_t(FReadBuffer.size()));
    if (got < 1) {
      // If the read failed with an error code, the bytes already copied are returned. Without an
      // error code, the direct reading below is still tried.
      if (LastErrorCode != 0) return total;
    } else {
      // The clamp protects against a count reported larger than the buffer.
      FBufCount = std::min(got, int32_t(FReadBuffer.size()));
      total += TakeBuffered(Buffer, Offset + total, Count - total);
    }
  }
  while (total < Count) {
    const int32_t got = ReadNoWait(Buffer, Offset + total, Count - total);
    if (got < 1) break;
    total += std::min(got, Count - total);
  }
  return total;
}

int32_t TCRVio::Write(const TBytes& Buffer, int32_t Offset, int32_t Count) {
  int32_t total = 0;
  // Three consecutive zero-length writes without an error code give up after two 10-unit sleeps.
  // Any progress restores the three attempts; an error code ends the loop at once.
  int attempts = 3;
  while (total < Count) {
    const int32_t written = WriteNoWait(Buffer, Offset + total, Count - total);
    if (written > 0) {
      total += std::min(written, Count - total);
      attempts = 3;
      continue;
    }
    if (LastErrorCode != 0 || attempts == 1) break;
    Sleep(10);
    --attempts;
  }
  return total;
}

void TCRVio::PostRequest(std::shared_ptr<TBytes> Bytes, int32_t Offset, int32_t Count,
                         TReceiveCallback Callback, TObject* State, bool RefuseWhenPending) {
  TLockGuard guard(*FLock);
  // With a thread already running, the request is replaced and the thread is woken. BeginReceive
  // refuses when a callback is still pending.
  if (TAsyncReceiveThread* thread = FReceiveThread.get()) {
    TLockGuard threadGuard(thread->Lock);
    if (RefuseWhenPending && thread->HasCallback()) throw Exception(SIOError);
    thread->SetRequest(std::move(Bytes), Offset, Count, std::move(Callback), State);
    thread->Wake.SetEvent();
    return;
  }
  auto thread = std::make_unique<TAsyncReceiveThread>(this);
  thread->SetRequest(std::move(Bytes), Offset, Count, std::move(Callback), State);
  // Wake is set before Start, so the new thread goes straight to waiting for data.
  thread->Wake.SetEvent();
  FReceiveThread = std::move(thread);
  // This stays true after the thread ends, so WaitReceiveFinished keeps waiting on the finished
  // event.
  FReceiveStarted = true;
  // The platform's default stack serves the thread.
  FReceiveThread->Start();
}

void TCRVio::BeginReceive(std::shared_ptr<TBytes> Bytes, int32_t Offset, int32_t Count,
                          TReceiveCallback Callback, TObject* State) {
  PostRequest(std::move(Bytes), Offset, Count, std::move(Callback), State, true);
}

int32_t TCRVio::EndReceive(TObject*) {
  TAsyncReceiveThread* thread = ReceiveThread();
  if (!thread) throw Exception(SIOError);
  std::shared_ptr<TBytes> bytes;
  int32_t offset = 0, count = 0;
  {
    TLockGuard guard(thread->Lock);
    if (!thread->HasCallback()) throw Exception(SIOError);
    // Wake is reset, so the loop pauses after this callback until the next request wakes it. The
    // request is taken under the lock, but the read happens outside it.
    thread->Wake.ResetEvent();
    thread->ClearCallback();
    bytes = std::move(thread->FBytes);
    offset = thread->FOffset;
    count = thread->FCount;
  }
  int32_t got = 0;
  if (GetConnected() && bytes) got = ReadNoWait(*bytes, offset, count);
  // A read of nothing ends the receive thread. A recorded error raises SocketException unless the
  // vio is closed; otherwise 0 marks the end of data.
  if (got < 1) {
    thread->Terminate();
    if (!LastError.empty() && !FClosed) throw SocketException(LastError, LastErrorCode);
    return 0;
  }
  return got;
}

void TCRVio::ClearRequest() {
  if (TAsyncReceiveThread* thread = ReceiveThread()) {
    TLockGuard guard(thread->Lock);
    thread->Wake.ResetEvent();
    thread->ClearCallback();
    thread->FBytes.reset();
  }
}

void TCRVio::SetNotifyOnData(bool Value) {
  if (Value != FNotifyOnData) {
    FNotifyOnData = Value;
    if (Value) {
      // The request has no buffer and is never taken by EndReceive, so Wake stays set and OnData
      // fires each time data is waiting, until it is turned off.
      PostRequest(nullptr, 0, 0,
                  [this](TObject*, TObject*) {
                    if (OnData) OnData(this);
                  },
                  nullptr, false);
      return;
    }
  }
  // Turning notification off clears any pending request, even when it was already off.
  if (!Value) ClearRequest();
}
