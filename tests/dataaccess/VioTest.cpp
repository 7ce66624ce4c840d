// The vio base over a scripted transport: buffered reads, retried writes,
// closing, timeouts and the receive thread; the vio over a handler.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/CRVio.h"
#include "runtime/Threads.h"
#include "tests/dataaccess/Eventually.h"
#include "tests/support/MessageOf.h"

namespace {

// One answer of the transport: bytes to deliver, or a bare result with the
// error code it records.
struct TAnswer {
  // Bytes left to deliver; one answer may serve several reads, and it leaves the table once it is
  // empty.
  std::string Data;
  // Returned as is when Data is empty; a negative value stands for a transport failure in the read
  // tests.
  int32_t Result = 0;
  // Copied into LastErrorCode; a nonzero value also sets LastError to "transport failed" on reads.
  int32_t ErrorCode = 0;
};

// Shorthands for the two kinds of answer, so the tables read as scripts.
TAnswer Bytes(const std::string& Data) { return {Data, 0, 0}; }
TAnswer Nothing(int32_t Result = 0, int32_t ErrorCode = 0) { return {"", Result, ErrorCode}; }

// A transport whose ReadNoWait, WriteNoWait and WaitForData follow tables of
// answers. WaitForData answers from its table, then says whether data waits;
// waiting without limit blocks until data waits or Shutdown runs.
class TScriptedVio : public TCRVio {
public:
  // Close runs the vio's shutdown path while the scripted members still exist.
  ~TScriptedVio() override { Close(); }

  void Connect() override { PrepareConnect(); }
  // Setting Wake releases a WaitForData blocked without limit, so closing never leaves the receive
  // thread waiting.
  void Shutdown() override {
    ShutdownCalls++;
    Wake.SetEvent();
  }
  void CloseHandle() override { CloseHandleCalls++; }

  // Records each requested Count so tests can tell buffered reads from direct ones. An empty table
  // returns 0. A bare answer returns its Result and sets the error fields. A data answer gives at
  // most Count bytes and keeps the rest: "HELLOWORLD" asked for 32768 bytes returns 10.
  int32_t ReadNoWait(TBytes& Buffer, int32_t Offset, int32_t Count) override {
    ReadCounts.push_back(Count);
    if (Reads.empty()) return 0;
    TAnswer& answer = Reads.front();
    if (answer.Data.empty()) {
      LastErrorCode = answer.ErrorCode;
      if (answer.ErrorCode) LastError = "transport failed";
      const int32_t result = answer.Result;
      Reads.pop_front();
      return result;
    }
    const int32_t n = std::min<int32_t>(Count, int32_t(answer.Data.size()));
    std::copy_n(answer.Data.begin(), n, Buffer.begin() + Offset);
    answer.Data.erase(0, size_t(n));
    if (answer.Data.empty()) Reads.pop_front();
    return n;
  }

  // With an empty table the transport takes every byte; otherwise it returns the scripted result
  // and records its error code.
  int32_t WriteNoWait(const TBytes&, int32_t, int32_t Count) override {
    WriteCalls++;
    if (Writes.empty()) return Count;
    const TAnswer answer = Writes.front();
    Writes.pop_front();
    LastErrorCode = answer.ErrorCode;
    return answer.Result;
  }

  // A negative timeout blocks; the loop checks again after each wake because Shutdown also sets
  // the event without data arriving.
  bool WaitForData(int32_t Timeout) override {
    WaitCalls++;
    if (Timeout < 0)
      while (!DataWaiting && !IsClosed()) Wake.WaitFor(INFINITE);
    return DataWaiting;
  }

  // Keeps its timeouts, as a real transport would.
  int32_t GetReceiveTimeout() override { return ReceiveTimeout; }
  void SetReceiveTimeout(int32_t Value) override { ReceiveTimeout = Value; }
  int32_t GetConnectionTimeout() override { return ConnectionTimeout; }
  void SetConnectionTimeout(int32_t Value) override { ConnectionTimeout = Value; }

  // Resetting the event when data stops makes the next wait without limit block again, instead of
  // returning at once.
  void LetDataWait(bool Value) {
    DataWaiting = Value;
    if (Value) Wake.SetEvent(); else Wake.ResetEvent();
  }

  std::deque<TAnswer> Reads;
  std::deque<TAnswer> Writes;
  // Sizes asked of the transport, in order; a buffered read shows VioReadBufferSize, a direct one
  // the caller's remaining count.
  std::vector<int32_t> ReadCounts;
  // These counters are atomic because the receive thread touches them while the test reads them.
  std::atomic<int> WriteCalls{0};
  std::atomic<int> WaitCalls{0};
  std::atomic<int> ShutdownCalls{0};
  std::atomic<int> CloseHandleCalls{0};
  int32_t ReceiveTimeout = 0;
  int32_t ConnectionTimeout = 0;

private:
  std::atomic<bool> DataWaiting{false};
  TEvent Wake;
};

std::string Text(const TBytes& Buffer, int32_t Count) {
  return std::string(Buffer.begin(), Buffer.begin() + Count);
}

class VioTest : public ::testing::Test {
protected:
  // Each test starts with a connected vio.
  void SetUp() override { vio->Connect(); }
  std::unique_ptr<TScriptedVio> vio = std::make_unique<TScriptedVio>();
};

// The read fills the internal buffer with one transport call that returns 40 bytes, then asks for
// the missing 60 straight into the caller's buffer.
TEST_F(VioTest, ASmallReadTakesTheBufferThenReadsTheRestDirectly) {
  vio->Reads = {Bytes(std::string(40, 'a')), Bytes(std::string(60, 'b'))};
  TBytes buffer(100);
  EXPECT_EQ(vio->Read(buffer, 0, 100), 100);
  EXPECT_EQ(Text(buffer, 100), std::string(40, 'a') + std::string(60, 'b'));
  // 40 came through the 32768-byte read buffer, 60 straight into ours.
  EXPECT_EQ(vio->ReadCounts, (std::vector<int32_t>{VioReadBufferSize, 60}));
}

// The first read pulls all ten bytes into the buffer, so the second read is served from it without
// another transport call.
TEST_F(VioTest, BufferedBytesServeLaterReads) {
  vio->Reads = {Bytes("HELLOWORLD")};
  TBytes buffer(10);
  EXPECT_EQ(vio->Read(buffer, 0, 5), 5);
  EXPECT_EQ(vio->Read(buffer, 5, 5), 5);
  EXPECT_EQ(Text(buffer, 10), "HELLOWORLD");
  EXPECT_EQ(vio->ReadCounts.size(), 1u);
}

// A read of 4096 bytes is handed to the transport in a single direct call.
TEST_F(VioTest, ALargeReadBypassesTheBuffer) {
  vio->Reads = {Bytes(std::string(4096, 'x'))};
  TBytes buffer(4096);
  EXPECT_EQ(vio->Read(buffer, 0, 4096), 4096);
  EXPECT_EQ(vio->ReadCounts, std::vector<int32_t>{4096});
}

// A result of -1 counts as no bytes, and the read returns what it already has. A recorded error
// code ends the read at once, leaving "late" unread. Each row gets a fresh vio so the tables do
// not mix.
TEST_F(VioTest, AReadEndsOnNothingOrAnError) {
  struct Row {
    const char* Name;
    std::deque<TAnswer> Reads;
    int32_t Count;
    int32_t Expected;
  } rows[] = {
      // A transport answering -1 must not shrink the count.
      {"minus one while buffering", {Bytes("ab"), Nothing(-1)}, 10, 2},
      {"minus one reading directly", {Bytes(std::string(3000, 'z')), Nothing(-1)}, 4000, 3000},
      {"minus one first", {Nothing(-1)}, 10, 0},
      {"error code while buffering", {Nothing(0, 10054), Bytes("late")}, 10, 0},
      {"zero", {Bytes("abc"), Nothing(0)}, 10, 3},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TScriptedVio v;
    v.Connect();
    v.Reads = row.Reads;
    // Filled with 0xEE so any byte written past the returned count shows up.
    TBytes buffer(size_t(row.Count), 0xEE);
    EXPECT_EQ(v.Read(buffer, 0, row.Count), row.Expected);
    // Nothing lands past what was read.
    for (int32_t i = row.Expected; i < row.Count; ++i) ASSERT_EQ(buffer[size_t(i)], 0xEE) << i;
  }
}

// Zero answers are retried and a positive one resets the count of attempts. Three zeros in a row
// end the write with the bytes sent so far. A nonzero LastErrorCode stops it after one call. In
// the last script, 0, 0, 5, 0, 0, 5 sends all ten bytes in six calls.
TEST_F(VioTest, WritesRetryThreeTimesUnlessAnErrorIsRecorded) {
  TBytes data(10, 1);
  vio->Writes = {Nothing(4), Nothing(0), Nothing(0), Nothing(0)};
  // Three zero answers after 4 bytes: two sleeps, then it gives up.
  EXPECT_EQ(vio->Write(data, 0, 10), 4);
  // Four calls: one that sends 4 bytes, then the three zero answers.
  EXPECT_EQ(vio->WriteCalls, 4);

  vio->WriteCalls = 0;
  vio->Writes = {Nothing(0, 32)};
  EXPECT_EQ(vio->Write(data, 0, 10), 0);
  EXPECT_EQ(vio->WriteCalls, 1);

  // A success in between resets the attempts.
  vio->LastErrorCode = 0;
  vio->WriteCalls = 0;
  vio->Writes = {Nothing(0), Nothing(0), Nothing(5), Nothing(0), Nothing(0), Nothing(5)};
  EXPECT_EQ(vio->Write(data, 0, 10), 10);
  EXPECT_EQ(vio->WriteCalls, 6);
}

// Close runs OnClose only on the first call, with the vio as sender, and the handler's exception
// does not escape. Shutdown and CloseHandle run once, and Connect makes the vio usable again.
TEST_F(VioTest, CloseRunsTheHandlerOnce) {
  int closes = 0;
  TObject* sender = nullptr;
  vio->SetOnClose([&](TObject* Sender) {
    ++closes;
    sender = Sender;
    throw Exception("swallowed");
  });
  EXPECT_TRUE(vio->GetConnected());
  vio->Close();
  vio->Close();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(sender, vio.get());
  EXPECT_FALSE(vio->GetConnected());
  EXPECT_EQ(vio->ShutdownCalls, 1);
  EXPECT_EQ(vio->CloseHandleCalls, 1);
  vio->Connect();
  EXPECT_TRUE(vio->GetConnected());
}

// SetTimeout sets both timeouts, and GetTimeout reports the receive timeout.
TEST_F(VioTest, SetTimeoutSetsReceiveAndConnectionTimeouts) {
  vio->SetTimeout(5);
  EXPECT_EQ(vio->ReceiveTimeout, 5);
  EXPECT_EQ(vio->ConnectionTimeout, 5);
  vio->ReceiveTimeout = 7;
  EXPECT_EQ(vio->GetTimeout(), 7);
}

// Both base timeouts start at 0. DataAvailable goes through WaitForData, so its error names
// WaitForData. EndReceive with no request pending raises "Input/Output error".
TEST_F(VioTest, BaseSlots) {
  TCRVio base;
  EXPECT_EQ(base.GetTimeout(), 0);
  EXPECT_EQ(base.GetSendTimeout(), 0);
  EXPECT_EQ(MessageOf<Exception>([&] { base.WaitForData(0); }),
            "The TCRVio.WaitForData function must be overriden");
  EXPECT_EQ(MessageOf<Exception>([&] { base.DataAvailable(); }),
            "The TCRVio.WaitForData function must be overriden");
  EXPECT_THROW(base.Connect(), EAbstractError);
  EXPECT_EQ(MessageOf<Exception>([&] { base.EndReceive(nullptr); }), "Input/Output error");
}

TEST_F(VioTest, SocketExceptionConstructors) {
  EXPECT_EQ(SocketException("m").ErrorCode, 0);
  SocketException coded("m", 5);
  EXPECT_EQ(coded.Message, "m");
  EXPECT_EQ(coded.ErrorCode, 5);
  // The text is formatted from the argument list, and the code is stored on its own.
  SocketException formatted("%s failed: %d", {"connect", 111}, 111);
  EXPECT_EQ(formatted.Message, "connect failed: 111");
  EXPECT_EQ(formatted.ErrorCode, 111);
  EXPECT_STREQ(formatted.ClassName(), "SocketException");
}

// ---- Receive thread ----

TEST_F(VioTest, ReceiveCallsBackWhenDataWaitsAndEndReceiveReads) {
  // The buffer is shared with the receive thread, which writes into it when EndReceive reads.
  auto bytes = std::make_shared<TBytes>(8, 0);
  std::atomic<int> calls{0};
  std::atomic<int32_t> got{-5};
  TObject state;
  std::atomic<TObject*> seenState{nullptr};
  vio->Reads = {Bytes("data")};
  // The callback runs on the receive thread once data waits. Its EndReceive does the read, so the
  // four bytes of "data" land at offsets 2 to 5 and the callback gets the state object it was
  // given.
  vio->BeginReceive(bytes, 2, 6,
                    [&](TObject* State, TObject*) {
                      seenState = State;
                      got = vio->EndReceive(nullptr);
                      ++calls;
                    },
                    &state);
  // A second BeginReceive while one is pending is refused.
  EXPECT_EQ(MessageOf<Exception>([&] { vio->BeginReceive(bytes, 0, 1, [](TObject*, TObject*) {}, nullptr); }),
            "Input/Output error");
  // The receive thread is waiting without limit; this releases it.
  vio->LetDataWait(true);
  ASSERT_TRUE(Eventually([&] { return calls == 1; }));
  EXPECT_EQ(got, 4);
  EXPECT_EQ(seenState, &state);
  EXPECT_EQ(std::string(bytes->begin() + 2, bytes->begin() + 6), "data");
  // Setting the flag back to false makes the thread wait again rather than report data over and
  // over.
  vio->LetDataWait(false);
  // No request pends now: EndReceive refuses.
  EXPECT_EQ(MessageOf<Exception>([&] { vio->EndReceive(nullptr); }), "Input/Output error");
}

// A read that returns -1 with error code 104 makes EndReceive raise SocketException with
// LastError's text and that code. The thread then ends and closes the vio.
TEST_F(VioTest, ReceivingNothingWithAnErrorRaisesAndEndsTheThread) {
  auto bytes = std::make_shared<TBytes>(8, 0);
  vio->Reads = {Nothing(-1, 104)};
  std::atomic<bool> done{false};
  std::string message;
  int32_t code = 0;
  int closes = 0;
  vio->SetOnClose([&](TObject*) { ++closes; });
  vio->BeginReceive(bytes, 0, 8,
                    [&](TObject*, TObject*) {
                      try {
                        vio->EndReceive(nullptr);
                      } catch (const SocketException& e) {
                        message = e.Message;
                        code = e.ErrorCode;
                      }
                      done = true;
                    },
                    nullptr);
  vio->LetDataWait(true);
  ASSERT_TRUE(Eventually([&] { return done.load(); }));
  // Waiting for the thread to finish makes sure the close has happened before the checks.
  vio->WaitReceiveFinished();
  EXPECT_EQ(message, "transport failed");
  EXPECT_EQ(code, 104);
  // The thread closed the vio as it ended.
  EXPECT_FALSE(vio->GetConnected());
  EXPECT_EQ(closes, 1);
}

// While notifications are on and data waits, the thread calls OnData again and again. Switching
// them off stops the calls, which the 50 ms sleep checks, and switching them on resumes them.
TEST_F(VioTest, NotifyOnDataCallsTheHandlerWhileDataWaitsUntilSwitchedOff) {
  std::atomic<int> notices{0};
  vio->OnData = [&](TObject* Sender) {
    if (Sender == vio.get()) ++notices;
  };
  vio->SetNotifyOnData(true);
  EXPECT_TRUE(vio->GetNotifyOnData());
  vio->LetDataWait(true);
  ASSERT_TRUE(Eventually([&] { return notices >= 3; }));
  vio->SetNotifyOnData(false);
  const int seen = notices;
  Sleep(50);
  EXPECT_EQ(notices, seen);
  // Switching on again resumes the notices on the same thread.
  vio->SetNotifyOnData(true);
  ASSERT_TRUE(Eventually([&] { return notices > seen; }));
  vio->SetNotifyOnData(false);
}

// In both states, destroying the vio wakes its receive thread and waits for it, and OnClose runs
// once.
TEST_F(VioTest, DestroyingAVioStopsItsWaitingReceiveThread) {
  struct Row {
    const char* Name;
    bool EndFirst;  // the thread waits for its wake event, else for data
  } rows[] = {{"waiting for data", false}, {"waiting to be woken", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    auto v = std::make_unique<TScriptedVio>();
    v->Connect();
    int closes = 0;
    v->SetOnClose([&](TObject*) { ++closes; });
    auto bytes = std::make_shared<TBytes>(4, 0);
    v->Reads = {Bytes("ab")};
    std::atomic<bool> called{false};
    v->BeginReceive(bytes, 0, 4, [&](TObject*, TObject*) { called = true; }, nullptr);
    if (row.EndFirst) {
      v->LetDataWait(true);
      ASSERT_TRUE(Eventually([&] { return called.load(); }));
      EXPECT_EQ(v->EndReceive(nullptr), 2);
      v->LetDataWait(false);
    } else {
      // A WaitForData call shows the thread has reached its wait for data.
      ASSERT_TRUE(Eventually([&] { return v->WaitCalls > 0; }));
    }
    v.reset();  // returns only once the thread has ended
    EXPECT_EQ(closes, 1);
  }
}

// ---- Vio over a handler ----

// A handle that records what the handler did with it.
class TFakeHandle : public TObject {
public:
  // -1 means the handler never set a timeout on this handle.
  int32_t Timeout = -1;
  int Disconnects = 0;
  std::string Host;
  int32_t Port = 0;
  std::string SSLCipher;
};

// Each Connect makes a new handle that records the host, port and SSL cipher it was given, so
// SSLOptions must not be null.
class TFakeIOHandler : public TCRIOHandler {
public:
  TObject* Connect(const std::string& Hostname, int32_t Port, THttpOptions*, TProxyOptions*,
                   TSSLOptions* SSLOptions, TSSHOptions*, TIPVersion) override {
    auto* handle = new TFakeHandle;
    handle->Host = Hostname;
    handle->Port = Port;
    handle->SSLCipher = SSLOptions->Cipher;
    ++Connects;
    return handle;
  }
  void Disconnect(TObject* Handle) override { static_cast<TFakeHandle*>(Handle)->Disconnects++; }
  int32_t GetTimeout(TObject* Handle) override { return static_cast<TFakeHandle*>(Handle)->Timeout; }
  void SetTimeout(TObject* Handle, int32_t Value) override {
    static_cast<TFakeHandle*>(Handle)->Timeout = Value;
  }
  // Delivers at most three 'r' bytes per call.
  int32_t ReadNoWait(TObject*, TBytes& Buffer, int32_t Offset, int32_t Count) override {
    const int32_t n = std::min<int32_t>(Count, 3);
    std::fill_n(Buffer.begin() + Offset, n, 'r');
    return n;
  }
  int32_t Write(TObject*, const TBytes&, int32_t, int32_t Count) override { return Count; }
  bool WaitForData(TObject*, int32_t) override { return true; }
  int Connects = 0;
};

std::unique_ptr<TCRVioHandler> NewVioHandler(TCRIOHandler* Handler, const TSSLOptions& SSL) {
  THttpOptions http;
  TProxyOptions proxy;
  TSSHOptions ssh;
  return std::make_unique<TCRVioHandler>("dbhost", 3050, Handler, &http, &proxy, &SSL, &ssh,
                                         ivIPv4);
}

// A timeout set before Connect is kept and reported by GetTimeout and GetReceiveTimeout. Connect
// passes it to the handle only when it is positive, so 0 leaves the handle at -1. After Connect,
// SetTimeout goes straight to the handle.
TEST(VioHandlerTest, KeepsTheTimeoutUntilConnectedAndAppliesOnlyAPositiveOne) {
  TFakeIOHandler handler;
  TSSLOptions ssl;
  ssl.Cipher = "AES";
  for (int32_t kept : {30, 0}) {
    SCOPED_TRACE(kept);
    auto vio = NewVioHandler(&handler, ssl);
    vio->SetTimeout(kept);
    EXPECT_EQ(vio->GetTimeout(), kept);
    EXPECT_EQ(vio->GetReceiveTimeout(), kept);
    vio->Connect();
    auto* handle = static_cast<TFakeHandle*>(vio->Handle());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->Timeout, kept == 0 ? -1 : kept);
    EXPECT_EQ(handle->Host, "dbhost");
    EXPECT_EQ(handle->Port, 3050);
    EXPECT_EQ(handle->SSLCipher, "AES");
    vio->SetTimeout(12);
    EXPECT_EQ(handle->Timeout, 12);
    EXPECT_EQ(vio->GetTimeout(), 12);
  }
}

// The vio keeps its own copy of the SSL options. Without a handle, reads and writes move nothing,
// WaitForData and the handle flag are false, and Renegotiate does nothing. After Connect each call
// goes to the handler, and Renegotiate reaches the base handler's must-override error. Receiving
// is refused on this vio. Close calls Disconnect once, and a null handler makes the constructor
// assert.
TEST(VioHandlerTest, DelegatesToTheHandleAndMovesNothingWithoutOne) {
  TFakeIOHandler handler;
  TSSLOptions ssl;
  ssl.Cipher = "AES";
  auto vio = NewVioHandler(&handler, ssl);
  ssl.Cipher = "changed";
  EXPECT_EQ(vio->SSLOptions().Cipher, "AES");  // its own copy
  TBytes buffer(10, 0);
  EXPECT_EQ(vio->Read(buffer, 0, 10), 0);
  EXPECT_EQ(vio->Write(buffer, 0, 10), 0);
  EXPECT_FALSE(vio->WaitForData(0));
  EXPECT_FALSE(vio->GetHandleFlag());
  EXPECT_NO_THROW(vio->Renegotiate());
  vio->Close();

  vio->Connect();
  EXPECT_EQ(vio->Write(buffer, 0, 10), 10);
  EXPECT_EQ(vio->Read(buffer, 0, 3), 3);
  EXPECT_EQ(Text(buffer, 3), "rrr");
  EXPECT_TRUE(vio->WaitForData(0));
  EXPECT_EQ(MessageOf<Exception>([&] { vio->Renegotiate(); }),
            "The TCRIOHandler.Renegotiate procedure must be overriden");
  EXPECT_EQ(MessageOf<Exception>([&] {
              vio->BeginReceive(std::make_shared<TBytes>(1), 0, 1, [](TObject*, TObject*) {},
                                nullptr);
            }),
            "Input/Output error");
  EXPECT_EQ(MessageOf<Exception>([&] { vio->EndReceive(nullptr); }), "Input/Output error");
  vio->Close();
  EXPECT_EQ(static_cast<TFakeHandle*>(vio->Handle())->Disconnects, 1);
  EXPECT_THROW(TCRVioHandler("h", 1, nullptr, nullptr, nullptr, nullptr, nullptr, ivIPv4),
               EAssertionFailed);
}

// The base handler reports a false handle flag and empty handler text, and its flag and process
// calls do nothing visible. Each other operation raises a must-override error naming itself.
TEST(IOHandlerTest, BaseOperationsAndClients) {
  TCRIOHandler handler;
  TObject handle, a, b;
  EXPECT_FALSE(handler.GetHandleFlag(&handle));
  EXPECT_NO_THROW(handler.SetHandleFlag(&handle, true));
  EXPECT_NO_THROW(handler.ProcessHandle(&handle));
  EXPECT_EQ(handler.GetHandlerText(), "");
  TBytes buffer(1);
  const std::pair<std::string, std::function<void()>> rows[] = {
      {"The TCRIOHandler.Renegotiate procedure must be overriden", [&] { handler.Renegotiate(&handle); }},
      {"The TCRIOHandler.Disconnect procedure must be overriden", [&] { handler.Disconnect(&handle); }},
      {"The TCRIOHandler.ReadNoWait function must be overriden", [&] { handler.ReadNoWait(&handle, buffer, 0, 1); }},
      {"The TCRIOHandler.Read function must be overriden", [&] { handler.Read(&handle, buffer, 0, 1); }},
      {"The TCRIOHandler.Write function must be overriden", [&] { handler.Write(&handle, buffer, 0, 1); }},
      {"The TCRIOHandler.WaitForData function must be overriden", [&] { handler.WaitForData(&handle, 0); }},
      {"The TCRIOHandler.GetTimeout function must be overriden", [&] { handler.GetTimeout(&handle); }},
      {"The TCRIOHandler.SetTimeout procedure must be overriden", [&] { handler.SetTimeout(&handle, 1); }},
  };
  for (const auto& [message, call] : rows) EXPECT_EQ(MessageOf<Exception>(call), message);

  // Unregistering a client twice is harmless, and only b stays listed.
  TCRIOHandlerUtils::RegisterClient(&handler, &a);
  TCRIOHandlerUtils::RegisterClient(&handler, &b);
  TCRIOHandlerUtils::UnRegisterClient(&handler, &a);
  TCRIOHandlerUtils::UnRegisterClient(&handler, &a);
  EXPECT_EQ(handler.Clients(), std::vector<TObject*>{&b});
}

}  // namespace
