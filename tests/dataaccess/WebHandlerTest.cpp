// The web handler over a scripted raw transport: line reading, buffered
// writing, reads that end on a closed peer, the line cap and the count.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/CRVio.h"
#include "runtime/Streams.h"
#include "tests/support/MessageOf.h"

namespace {

// Raw reads follow a table: a text is delivered (as much as is asked), a
// number is returned as it is. Past the table every read answers 0, and a
// handler that keeps asking after 100 such answers is stopped with
// "spinning" instead of looping for ever.
class TScriptedWeb : public TCRWebHandler {
public:
  // One scripted raw read: a nonempty Data is copied out as far as the request allows, while an
  // empty Data makes RawRead return Result as it is without touching the buffer, e.g. Result(-1)
  // answers -1.
  struct TRead {
    std::string Data;
    int32_t Result = 0;
  };

  // The destructor is protected, so the object is created here on the heap and can only go away
  // through Release, as TWebRef and the last test do.
  static TScriptedWeb* New() { return new TScriptedWeb; }

  // Taken front first; a text that did not fit in one read goes back to the front with the rest,
  // so the next read continues it.
  std::deque<TRead> Reads;
  std::function<std::string()> Endless;  // when set, supplies every read
  // The Count asked by every raw read, including Endless reads and answers past the table, so its
  // size counts raw reads.
  std::vector<int32_t> ReadCounts;
  // One entry per RawWrite, so the tests can see how the handler split its output.
  std::vector<std::string> Written;
  bool Connected = true;
  bool Overrun = false;  // a raw read asked beyond its buffer
  // Calls to ReadFailed, which the handler makes when a raw read gives nothing.
  int Failures = 0;
  // When set, the destructor raises this flag so a test can see the object die.
  bool* Destroyed = nullptr;

protected:
  ~TScriptedWeb() override {
    if (Destroyed) *Destroyed = true;
  }

  void RawWrite(const TBytes& Buffer, int32_t Offset, int32_t Count) override {
    Written.emplace_back(Buffer.begin() + Offset, Buffer.begin() + Offset + Count);
  }
  bool IsConnected() override { return Connected; }
  void ReadFailed() override { ++Failures; }
  int32_t RawRead(TBytes& Buffer, int32_t Offset, int32_t Count) override {
    ReadCounts.push_back(Count);
    // Checked in size_t so the sum of two int32 values cannot wrap before the comparison.
    if (size_t(Offset) + size_t(Count) > Buffer.size()) Overrun = true;
    if (Endless) return Deliver(Endless(), Buffer, Offset, Count);
    if (Reads.empty()) {
      // idleReads counts only answers past the table and is never reset, so the 101st such read
      // throws.
      if (++idleReads > 100) throw Exception("spinning");
      return 0;
    }
    TRead read = Reads.front();
    Reads.pop_front();
    if (read.Data.empty()) return read.Result;
    const int32_t n = Deliver(read.Data, Buffer, Offset, Count);
    // E.g. Chunk("AB\r\nC") met by a request for 2 delivers "AB" and leaves Chunk("\r\nC") first
    // in the table.
    if (size_t(n) < read.Data.size()) Reads.push_front({read.Data.substr(size_t(n)), 0});
    return n;
  }

private:
  // Copies min(Count, size) bytes to Buffer at Offset and returns that number.
  static int32_t Deliver(const std::string& Data, TBytes& Buffer, int32_t Offset, int32_t Count) {
    const int32_t n = std::min<int32_t>(Count, int32_t(Data.size()));
    std::copy_n(Data.begin(), n, Buffer.begin() + Offset);
    return n;
  }

  int idleReads = 0;
};

// Holds the handler's creation reference for a test.
struct TWebRef {
  // The creation reference from New; the destructor drops it, and operator-> gives the tests
  // member access.
  TScriptedWeb* Web = TScriptedWeb::New();
  ~TWebRef() { Web->Release(); }
  TScriptedWeb* operator->() const { return Web; }
};

TScriptedWeb::TRead Chunk(const std::string& Data) { return {Data, 0}; }
TScriptedWeb::TRead Result(int32_t Value) { return {"", Value}; }

// Left is the buffered byte count after the line: "AB\r\nC" leaves "C" (1), "AB\r" then "\nXY"
// leaves "XY" (2), "\r\nrest" leaves "rest" (4).
TEST(WebHandlerTest, ReadLineEndsOnlyAtCrLf) {
  struct Row {
    const char* Name;
    std::deque<TScriptedWeb::TRead> Reads;
    std::string Line;
    int32_t Left;
  } rows[] = {
      {"CR LF in one read", {Chunk("AB\r\nC")}, "AB", 1},
      {"a lone LF keeps reading", {Chunk("A\nB"), Chunk("\r\n")}, "A\nB", 0},
      {"CR and LF in two reads", {Chunk("AB\r"), Chunk("\nXY")}, "AB", 2},
      {"an empty line", {Chunk("\r\nrest")}, "", 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TWebRef web;
    web->Reads = row.Reads;
    // Starts nonempty so each row shows ReadLine replaces the text rather than appending to it.
    std::string line = "old";
    web.Web->ReadLine(line);
    EXPECT_EQ(line, row.Line);
    EXPECT_EQ(web->BufferedCount(), row.Left);
    EXPECT_FALSE(web->Overrun);
  }
}

TEST(WebHandlerTest, ReadLineLeavesTheRestForTheNextLine) {
  TWebRef web;
  // "thr" stays buffered after "two" and joins "ee" from the second read into "three".
  web->Reads = {Chunk("one\r\ntwo\r\nthr"), Chunk("ee\r\n")};
  std::string line;
  for (const char* expected : {"one", "two", "three"}) {
    web.Web->ReadLine(line);
    EXPECT_EQ(line, expected);
  }
  EXPECT_EQ(web->BufferedCount(), 0);
}

TEST(WebHandlerTest, ReadLineReturnsEmptyWhenNotConnected) {
  TWebRef web;
  web->Connected = false;
  web->Reads = {Chunk("AB\r\n")};
  std::string line = "old";
  web.Web->ReadLine(line);
  EXPECT_EQ(line, "");
  // No raw read at all when the connection is down.
  EXPECT_TRUE(web->ReadCounts.empty());
}

TEST(WebHandlerTest, APeerThatClosesMidLineRaisesInsteadOfHanging) {
  struct Row {
    const char* Name;
    TScriptedWeb::TRead End;
    std::string LastError;
    std::string Message;
  } rows[] = {
      {"zero", Result(0), "", "connection closed"},
      {"minus one", Result(-1), "", "connection closed"},
      {"recorded error", Result(-1), "Connection reset by peer", "Connection reset by peer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TWebRef web;
    // Half a line, then a read answering 0 or -1: the wait ends with a SocketException whose
    // message is LastError when it is set, else "connection closed", after one ReadFailed and
    // exactly two raw reads.
    web->Reads = {Chunk("HALF A LI"), row.End};
    web->LastError = row.LastError;
    std::string line;
    EXPECT_EQ(ClassAndMessageOf<Exception>([&] { web.Web->ReadLine(line); }),
              "SocketException: " + row.Message);
    EXPECT_EQ(web->Failures, 1);
    EXPECT_EQ(web->ReadCounts.size(), 2u);
  }
}

TEST(WebHandlerTest, ALineOverTheCapIsRefused) {
  TWebRef web;
  // Every read supplies 40000 bytes with no CR LF, so only the cap can end the line.
  web->Endless = [] { return std::string(40000, 'x'); };
  std::string line;
  EXPECT_EQ(MessageOf<Exception>([&] { web.Web->ReadLine(line); }),
            "Read string is too large to process");
  // Above the cap but by less than one read buffer: the limit is tested as the buffer fills, not
  // only at the end.
  EXPECT_GT(web->BufferedCount(), WebMaxLineBytes);
  EXPECT_LT(web->BufferedCount(), WebMaxLineBytes + WebReadBufferSize + 1);
  // Every raw read asked for no more than the buffer's free space.
  EXPECT_FALSE(web->Overrun);
}

TEST(WebHandlerTest, ACancelledTokenEndsTheWait) {
  TWebRef web;
  web->Reads = {Chunk("no end")};
  TScCancellationToken token;
  // Cancelled before the call, so ReadLine fails although data is waiting.
  token.Cancel();
  std::string line;
  EXPECT_EQ(ClassAndMessageOf<Exception>([&] { web.Web->ReadLine(line, &token); }),
            "OperationCanceledException: Operation canceled");
}

TEST(WebHandlerTest, ReadNoWaitTakesTheBufferThenOneRawRead) {
  TWebRef web;
  web->Reads = {Chunk("abc\r\n"), Chunk("defgh")};
  std::string line;
  web.Web->ReadLine(line);
  EXPECT_EQ(web->BufferedCount(), 0);

  TBytes data(10, '.');
  // The buffer is empty, so one raw read takes "defgh": "def" goes to data[1..3] and "gh" stays
  // buffered.
  EXPECT_EQ(web->ReadNoWait(&data, 1, 3), 3);
  EXPECT_EQ(std::string(data.begin(), data.end()), ".def......");
  // Two buffered, and one raw read for the third.
  web->Reads = {Chunk("XYZ")};
  // The two buffered bytes "gh" come first, then one raw read takes "XYZ", gives "X" and keeps
  // "YZ".
  EXPECT_EQ(web->ReadNoWait(&data, 4, 3), 3);
  EXPECT_EQ(std::string(data.begin(), data.end()), ".defghX...");
  EXPECT_EQ(web->BufferedCount(), 2);
  // Nil discards.
  EXPECT_EQ(web->ReadFromBuffer(nullptr, 0, 5), 2);

  TMemoryStream stream;
  web->Reads = {Chunk("stream")};
  // One raw read of "stream" yields 4 bytes to the stream; the other 2 stay buffered.
  EXPECT_EQ(web->ReadNoWaitToStream(&stream, 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stream.Memory()), 4), "stre");
  EXPECT_THROW(web->ReadFromBufferToStream(nullptr, 1), EAssertionFailed);
}

TEST(WebHandlerTest, ARawReadBelowOneIsNothingRead) {
  struct Row {
    const char* Name;
    int32_t Count;
    int32_t Raw;
  } rows[] = {{"through the buffer", 10, -1}, {"directly", 4000, -1}, {"zero", 10, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TWebRef web;
    web->Reads = {Result(row.Raw)};
    TBytes data(size_t(row.Count), 0);
    EXPECT_EQ(web->ReadNoWait(&data, 0, row.Count), 0);
    EXPECT_EQ(web->BufferedCount(), 0);
    EXPECT_EQ(web->Failures, 1);
  }
  TWebRef web;
  web->Reads = {Result(-1)};
  // A timeout of -1 still makes one raw read, which answers -1 and yields 0.
  EXPECT_EQ(web->FillReadBuffer(5, -1), 0);
  // A zero timeout with nothing buffered does not read.
  EXPECT_EQ(web->FillReadBuffer(5, 0), 0);
  // Only the first FillReadBuffer reached RawRead.
  EXPECT_EQ(web->ReadCounts.size(), 1u);
}

TEST(WebHandlerTest, WriteBuffering) {
  TWebRef web;
  TBytes big(20000, 'b');
  TBytes small(100, 's');
  // Without StartWriteBuffering a write goes to RawWrite at once.
  web->WriteBuffer(small);
  EXPECT_EQ(web->Written.size(), 1u);  // not buffering: at once

  web->Written.clear();
  web->StartWriteBuffering();
  web->WriteBuffer(big);
  ASSERT_EQ(web->Written.size(), 1u);  // empty buffer, 16384 or more: at once
  EXPECT_EQ(web->Written[0].size(), 20000u);
  // A small write after buffering started waits for FlushWriteBuffer.
  web->WriteBuffer(small);
  EXPECT_EQ(web->Written.size(), 1u);
  web->FlushWriteBuffer();
  ASSERT_EQ(web->Written.size(), 2u);
  EXPECT_EQ(web->Written[1], std::string(100, 's'));
  web->WriteBuffer(small);
  EXPECT_EQ(web->Written.size(), 3u);  // flushing ended buffering
}

TEST(WebHandlerTest, AFullWriteBufferGoesOutAndALargeRestFollowsAtOnce) {
  struct Row {
    int32_t First, Second;
    std::vector<size_t> Writes;
    size_t Left;
  } rows[] = {
      {16000, 20000, {16384, 19616}, 0},
      {16000, 1000, {16384}, 616},
      {16000, 14719, {16384}, 14335},
      {16000, 14720, {16384, 14336}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.First << " + " << row.Second);
    TWebRef web;
    web->StartWriteBuffering();
    TBytes first(size_t(row.First), 'a');
    TBytes second(size_t(row.Second), 'b');
    web->WriteBuffer(first);
    web->WriteBuffer(second);
    std::vector<size_t> sizes;
    for (const std::string& w : web->Written) sizes.push_back(w.size());
    EXPECT_EQ(sizes, row.Writes);
    web->FlushWriteBuffer();
    std::string all;
    for (const std::string& w : web->Written) all += w;
    EXPECT_EQ(all, std::string(size_t(row.First), 'a') + std::string(size_t(row.Second), 'b'));
    // Flush adds exactly one write only when bytes were left buffered.
    EXPECT_EQ(web->Written.size() - row.Writes.size(), row.Left ? 1u : 0u);
  }
}

TEST(WebHandlerTest, WriteLineEndsWithCrLf) {
  TWebRef web;
  web->WriteLine("GET / HTTP/1.1");
  // The UTF-8 bytes of the text are written unchanged, followed by CR LF.
  web->WriteLine("h\xC3\xA9", Encoding::UTF8());
  ASSERT_EQ(web->Written.size(), 2u);
  EXPECT_EQ(web->Written[0], "GET / HTTP/1.1\r\n");
  EXPECT_EQ(web->Written[1], "h\xC3\xA9\r\n");
  const std::string longLine(100000, 'L');
  // A 100000-byte line still goes out as one write, CR LF included.
  web->WriteLine(longLine);
  EXPECT_EQ(web->Written[2], longLine + "\r\n");
}

TEST(WebHandlerTest, TheLastReleaseDestroys) {
  bool destroyed = false;
  TScriptedWeb* web = TScriptedWeb::New();
  web->Destroyed = &destroyed;
  // New returns the object with a count of 1; AddRef and one Release leave it alive, and the
  // matching Release frees it.
  EXPECT_EQ(web->RefCount(), 1);
  web->AddRef();
  web->Release();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(web->RefCount(), 1);
  web->Release();
  EXPECT_TRUE(destroyed);
}

}  // namespace
