// The remote data client against the test server on the loopback: answers
// 200, 570 and 404, the retry, the time-out, the idle close, every bad body.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "db/core/ABSCipher.h"
#include "db/core/ABSCompression.h"
#include "host/HostMessageBox.h"
#include "host/unClient.h"
#include "host/unServer.h"
#include "platform/classes/Streams.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "tools/qd4-fake-server/FakeServer.h"

using namespace qd4;
using namespace qd4::fakeserver;

namespace {

// Runs the real TdmQD4Client against a TFakeServer on the loopback and checks both ends: the
// stream, boxes and exceptions on the client's side, the recorded requests on the server's. SetUp
// installs the shared stream key, the client ids and a box handler that collects boxes for the
// assertions. A test then calls StartServer with a table keyed by algorithm id, which creates the
// server first and the client after it; an id without an entry is echoed. The tests go from plain
// answers through retries, size limits and time-outs to damaged bodies.
struct TBoxRecorder : THostBoxHandler {
  struct TBox {
    UnicodeString Text, Caption;
    THostBoxIcon Icon;
  };
  std::vector<TBox> Boxes;
  void ShowBox(const UnicodeString& Text, const UnicodeString& Caption, THostBoxIcon Icon) override {
    Boxes.push_back({Text, Caption, Icon});
  }
};

// The text is turned into ANSI bytes here. With status 200 the server packs them when it answers;
// with another status they go out as they are.
TAnswer Answer(int status, const std::string& reason, const std::string& utf8Text) {
  TAnswer a;
  a.Status = status;
  a.Reason = reason;
  AnsiString t = Utf8ToAnsi(utf8Text);
  a.Body.assign(t.begin(), t.end());
  return a;
}

// The answer is a good one apart from the fault, so a failing call can be put down to the fault
// alone.
TAnswer Faulty(TFault f) {
  TAnswer a = Answer(200, "", "answer");
  a.Fault = f;
  return a;
}

class ClientReliability : public ::testing::Test {
 protected:
  void SetUp() override {
    Key = StreamKeyFromPassPhrase("test pass phrase");
    // The client takes the global key and the server gets the fixture's copy through TOptions; the
    // two must be equal for requests to decode.
    StreamKey = Key;
    Client_HID = u"0123456789ABCDEF012";
    Client_CID = 7;
    Client_SID = -3;
    OldBoxes = SetHostBoxHandler(&Boxes);
  }
  void TearDown() override {
    Client.reset();
    Server.reset();
    // The handler points to a member of this fixture, so it must be replaced before the fixture is
    // destroyed.
    SetHostBoxHandler(OldBoxes);
    StreamKey = TStreamKey();
  }
  // May be called again within a test: the old server and client are replaced, and the records
  // start from empty.
  void StartServer(std::map<std::string, TAnswer> table = {}, int dropFirst = 0, TFault fault = TFault::None) {
    TOptions o;
    o.Key = Key;
    o.Table = std::move(table);
    o.DropFirst = dropFirst;
    o.Fault = fault;
    Server = std::make_unique<TFakeServer>(std::move(o));
    Server->Start();
    Client = std::make_unique<TdmQD4Client>();
    // Port is left at 0 in the options, so the real number is known only after Start.
    Client->ServerHost = u"127.0.0.1:" + AsciiToUnicode(std::to_string(Server->Port()));
  }
  static std::string Content(TMemoryStream& s) {
    return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  }
  // Leaves the position at the end of the text; the tests still expect the client to send the
  // stream from its beginning.
  static void Put(TMemoryStream& s, const std::string& text) {
    s.SetSize(0);
    s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  }

  TStreamKey Key;
  TBoxRecorder Boxes;
  THostBoxHandler* OldBoxes = nullptr;
  std::unique_ptr<TFakeServer> Server;
  std::unique_ptr<TdmQD4Client> Client;
};

}  // namespace

TEST_F(ClientReliability, AnswerOf200ComesBackInTheStream) {
  StartServer({{"1", Answer(200, "", "ответ сервера")}});
  TMemoryStream s;
  Put(s, "parameters");
  ASSERT_TRUE(Client->Get_Data_Remote(42, U8("выбрать все"), &s));  // echo
  EXPECT_EQ(Content(s), "parameters");
  EXPECT_EQ(s.Position(), s.Size());
  ASSERT_TRUE(Client->Get_Data_Remote(1, u"", &s));
  EXPECT_EQ(AnsiToUtf8(AnsiFromBytes(Content(s))), "ответ сервера");
  // Without a stream the request carries no parameters, and the answer of id 1 has nowhere to go;
  // the call still succeeds.
  EXPECT_TRUE(Client->Get_Data_Remote(1, u"no stream", nullptr));
  EXPECT_TRUE(Boxes.Boxes.empty());

  auto r = Server->Records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].Request.Hid, AnsiString("0123456789ABCDEF012"));
  EXPECT_EQ(r[0].Request.Cid, 7);
  EXPECT_EQ(r[0].Request.Sid, -3);
  EXPECT_EQ(r[0].Request.Aid, 42);
  EXPECT_EQ(AnsiToUtf8(r[0].Request.Command), "выбрать все");
  // The second call sent what the first left in the stream.
  EXPECT_EQ(std::string(r[1].Request.Stream.begin(), r[1].Request.Stream.end()), "parameters");
  EXPECT_TRUE(r[2].Request.Stream.empty());
  // One kept-alive connection for all three.
  EXPECT_EQ(r[2].Connection, r[0].Connection);
  EXPECT_EQ(Server->Connections(), 1);
}

TEST_F(ClientReliability, FailedAlgorithmAndServerErrorShowBoxes) {
  StartServer({{"570", Answer(570, "Algorithm failed", "строка 1\nстрока 2")}, {"404", Answer(404, "Not Found", "")}});
  TMemoryStream s;
  Put(s, "x");
  EXPECT_FALSE(Client->Get_Data_Remote(570, u"", &s));
  EXPECT_EQ(s.Size(), 0);
  // The failed call has emptied the stream, so it is filled again for the next one.
  Put(s, "x");
  EXPECT_FALSE(Client->Get_Data_Remote(404, u"", &s));
  EXPECT_EQ(s.Size(), 0);
  ASSERT_EQ(Boxes.Boxes.size(), 2u);
  // The reason phrase ends the first line, and the body follows with its LF turned into CR LF and
  // a line end added after the last line.
  EXPECT_EQ(Boxes.Boxes[0].Text, U8("Ошибка выполнения алгоритма Algorithm failed\r\nстрока 1\r\nстрока 2\r\n"));
  EXPECT_EQ(Boxes.Boxes[0].Caption, U8("Ошибка"));
  EXPECT_EQ(Boxes.Boxes[0].Icon, hbiError);
  EXPECT_EQ(Boxes.Boxes[1].Text, U8("Ошибка сервера404 Not Found"));
  EXPECT_EQ(Boxes.Boxes[1].Caption, U8("Ошибка"));
}

TEST_F(ClientReliability, DroppedConnectionIsRetriedOnce) {
  // The first connection is closed after its request was read and recorded, so the server sees the
  // request twice, on two connections.
  StartServer({}, 1);
  TMemoryStream s;
  Put(s, "once");
  ASSERT_TRUE(Client->Get_Data_Remote(5, u"cmd", &s));
  EXPECT_EQ(Content(s), "once");
  auto r = Server->Records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[0].Dropped);
  EXPECT_FALSE(r[1].Dropped);
  EXPECT_NE(r[0].Connection, r[1].Connection);
  // The retry must repeat the same parameters, so the client may not give up the stream's content
  // before an answer has come.
  EXPECT_EQ(r[0].Request.Stream, r[1].Request.Stream);
  EXPECT_EQ(r[0].Request.Command, r[1].Request.Command);
}

TEST_F(ClientReliability, CommandTooLongIsRefusedBeforeSending) {
  StartServer();
  TMemoryStream s;
  Put(s, "kept");
  EXPECT_THROW(Client->Get_Data_Remote(1, UnicodeString(65536, u'x'), &s), EArgumentException);
  // A refusal before sending leaves the caller's stream alone, unlike a transport failure, which
  // empties it.
  EXPECT_EQ(Content(s), "kept");
  EXPECT_TRUE(Client->Get_Data_Remote(1, UnicodeString(65535, u'x'), &s));
  auto r = Server->Records();
  // Only the command of 65535 characters arrived; the one of 65536 left no record.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Request.Command.size(), 65535u);
}

TEST_F(ClientReliability, SecondTransportFailureRaises) {
  // The entry drops the first request and the retry alike, so the second failure reaches the
  // caller.
  StartServer({{"9", Faulty(TFault::Drop)}});
  TMemoryStream s;
  Put(s, "lost");
  EXPECT_THROW(Client->Get_Data_Remote(9, u"", &s), EInOutError);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(Server->Records().size(), 2u);
  // Nobody listening at all.
  TdmQD4Client nowhere;
  // Relies on nothing listening on port 1 of the test machine.
  nowhere.ServerHost = u"127.0.0.1:1";
  EXPECT_THROW(nowhere.Get_Data_Remote(1, u"", nullptr), EInOutError);
}

// A request that the server takes and never answers reaches it twice at
// most, on a fresh connection as on a kept-alive one, whether the table's
// entry or the server's option drops it.
TEST_F(ClientReliability, DroppedRequestReachesTheServerAtMostTwice) {
  struct TCase {
    const char* Name;
    bool EntryFault;  // else the server's option
    bool KeptAlive;   // a request answered first on the same client
  };
  for (const TCase& c : {TCase{"entry, fresh", true, false}, TCase{"entry, kept alive", true, true},
                         TCase{"option, fresh", false, false}, TCase{"option, kept alive", false, true}}) {
    SCOPED_TRACE(c.Name);
    std::map<std::string, TAnswer> table;
    if (c.EntryFault) table["9"] = Faulty(TFault::Drop);
    else table["1"] = Answer(404, "Not Found", "");  // not a 200 answer: not dropped by the option
    StartServer(table, 0, c.EntryFault ? TFault::None : TFault::Drop);
    if (c.KeptAlive) {
      TMemoryStream first;
      if (c.EntryFault) EXPECT_TRUE(Client->Get_Data_Remote(1, u"", &first));
      else EXPECT_FALSE(Client->Get_Data_Remote(1, u"", &first));
      // Proves that the connection is still open; otherwise the case would repeat the fresh one
      // unnoticed.
      ASSERT_TRUE(Client->clHttp->Active());
    }
    // Leaves the warm-up request out of the count below.
    const size_t before = Server->Records().size();
    TMemoryStream s;
    Put(s, "once only");
    EXPECT_THROW(Client->Get_Data_Remote(9, u"", &s), EInOutError);
    EXPECT_EQ(s.Size(), 0);
    auto r = Server->Records();
    ASSERT_EQ(r.size() - before, 2u);
    EXPECT_TRUE(r[before].Dropped);
    EXPECT_TRUE(r[before + 1].Dropped);
    Boxes.Boxes.clear();
  }
}

// An answer over the client's limit, unpacked or as it comes, raises a
// catchable error, is asked for once, and leaves the stream empty; the next
// request works.
TEST_F(ClientReliability, AnswersOverTheLimitRaiseOnce) {
  TAnswer zeros;
  // 16 MiB of equal bytes travel as a small body, so the limit can be passed only while unpacking.
  zeros.Body.assign(size_t(16) << 20, 0);  // packs to about 16 KiB
  TAnswer raw;
  raw.Raw = true;
  raw.Body.resize(size_t(3) << 20);
  std::mt19937 rng(3);
  // Random bytes sent raw make the body itself 3 MiB, over the limit of 1 MiB before any
  // unpacking. The fixed seed gives the same bytes in each run.
  for (auto& b : raw.Body) b = static_cast<uint8_t>(rng());
  TAnswer fits;
  fits.Body.assign(size_t(1) << 20, 'x');
  StartServer({{"1", zeros}, {"2", raw}, {"3", fits}});
  Client->MaxAnswerSize = size_t(1) << 20;
  for (int aid : {1, 2}) {
    TMemoryStream s;
    Put(s, "request");
    const size_t before = Server->Records().size();
    try {
      Client->Get_Data_Remote(aid, u"", &s);
      ADD_FAILURE() << aid;
    } catch (const EAnswerTooLarge& e) {
      EXPECT_NE(e.Message().find(u"1 МБ (QD4_ANSWER_LIMIT_MB)"), UnicodeString::npos) << e.what();
    }
    EXPECT_EQ(s.Size(), 0) << aid;
    // One request per id: an answer that is too large is not taken for a lost connection and is
    // not asked for again.
    EXPECT_EQ(Server->Records().size() - before, 1u) << aid;
  }
  // Exactly the limit is taken.
  TMemoryStream s;
  // 1048576 bytes against a limit of 1048576: the bound is inclusive.
  ASSERT_TRUE(Client->Get_Data_Remote(3, u"", &s));
  EXPECT_EQ(s.Size(), int64_t(1) << 20);
}

TEST_F(ClientReliability, TimeOutRaisesAndIsResetAfterTheCall) {
  TAnswer slow = Answer(200, "", "late");
  // The delay is far above the 200 ms time-out, and the bound of 2500 ms lies between them, so
  // passing shows that the client did not wait for the answer.
  slow.DelayMs = 3000;
  StartServer({{"3", slow}});
  Client->clHttp->SetTimeOut(200);  // as a script may through MainHTTPSend
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(Client->Get_Data_Remote(3, u"", nullptr), EInOutError);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));
  // The shorter time-out holds for one call, and the default returns even though that call raised.
  EXPECT_EQ(Client->clHttp->TimeOut(), TdmQD4Client::DefaultTimeOut);
}

TEST_F(ClientReliability, IdleConnectionIsClosedAfterAMinute) {
  StartServer();
  ASSERT_TRUE(Client->Get_Data_Remote(1, u"", nullptr));
  ASSERT_TRUE(Client->Get_Data_Remote(1, u"", nullptr));
  // Moves the client's time mark back by more than IdleClose instead of waiting; the extra 1000
  // keeps it clear of the bound.
  Client->TimeTicks -= TdmQD4Client::IdleClose + 1000;
  ASSERT_TRUE(Client->Get_Data_Remote(1, u"", nullptr));
  auto r = Server->Records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].Connection, r[1].Connection);
  EXPECT_NE(r[1].Connection, r[2].Connection);
}

TEST_F(ClientReliability, BadBodiesRaiseAndHandNothingOn) {
  StartServer({{"1", Faulty(TFault::BadLength)},
               {"2", Faulty(TFault::BadCount)},
               {"3", Faulty(TFault::Empty)},
               {"4", Faulty(TFault::NotZlib)}});
  // These three fail while deciphering, with the same message. Id 4 deciphers well and fails one
  // step later, in decompression, hence the other exception type below.
  for (int aid : {1, 2, 3}) {
    TMemoryStream s;
    Put(s, "request");
    try {
      Client->Get_Data_Remote(aid, u"", &s);
      ADD_FAILURE() << aid;
    } catch (const ECipherException& e) {
      EXPECT_EQ(e.Message(), u"Invalid file format");
    }
    EXPECT_EQ(s.Size(), 0) << aid;
  }
  TMemoryStream s;
  Put(s, "request");
  EXPECT_THROW(Client->Get_Data_Remote(4, u"", &s), EZlibError);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(Client->clHttp->TimeOut(), TdmQD4Client::DefaultTimeOut);
}

TEST_F(ClientReliability, FuzzedAnswerBodiesNeverCrash) {
  std::mt19937 rng(7);
  // 48 is the 47 characters of the text and its terminating zero.
  TBytes good = PackBytes("a good answer of some length, for the mutations", 48, Key);
  std::map<std::string, TAnswer> table;
  for (int i = 0; i < 60; ++i) {
    TAnswer a;
    a.Body = good;
    // One to three changes, by i % 3. The XOR value is 1 to 255, so a change does alter its byte;
    // a second hit on the same place may undo it.
    for (int k = 0; k < 1 + i % 3; ++k) a.Body[rng() % a.Body.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    // Every fourth body is also cut to a random shorter length, which may be 0.
    if (i % 4 == 0) a.Body.resize(rng() % a.Body.size());
    // Raw, or the server would pack the damaged bytes again and the client would receive a
    // well-formed body.
    a.Raw = true;
    table[std::to_string(i)] = a;
  }
  StartServer(table);
  int raised = 0;
  for (int i = 0; i < 60; ++i) {
    TMemoryStream s;
    try {
      // A mutation may still unpack (a flipped bit in a stored block); then
      // the stream holds the whole answer.
      if (Client->Get_Data_Remote(i, u"", &s)) {
        EXPECT_GT(s.Size(), 0);
      }
    } catch (const Exception&) {
      ++raised;
      EXPECT_EQ(s.Size(), 0);
    }
  }
  // At least 51 of the 60 bodies must be refused, which leaves room for up to 9 that still unpack.
  EXPECT_GT(raised, 50);
}
