// Document streams: the input's pull machine, the output driving attached inputs, holding,
// ending and restarting from inside callbacks; the status block; the document client.
#include <retrieval/docclient.h>
#include <retrieval/docstream.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Records every call as "<name>:<event>" and runs the action registered for an event (once).
class LogTarget : public CQVStreamTarget {
 public:
  // Several targets may share one log, which then shows the order of calls across streams. The log
  // isn't owned and must outlive the target.
  LogTarget(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  // The key is the exact event text, data included: "data=hello" fires only for that piece.
  // Registering an event again replaces its action.
  void On(const std::string& event, std::function<void(CQVDOCSTREAM*)> action) { actions_[event] = std::move(action); }

  void OnBegin(CQVDOCSTREAM* s) override { Record("begin", s); }
  void OnHeaders(CQVDOCSTREAM* s) override { Record("headers", s); }
  void OnData(CQVDOCSTREAM* s) override {
    std::string event = "data";
    // Without a buffer the event is plain "data", so a log shows whether the target was called
    // with nothing to read.
    if (s->GetBuffer()) {
      event += "=" + std::string(reinterpret_cast<const char*>(s->GetBuffer()->GetData()), s->GetBuffer()->GetLength());
      buffers.push_back(s->GetBuffer());
    }
    Record(event, s);
  }
  void OnAbort(CQVDOCSTREAM* s) override { Record("abort", s); }
  void OnDone(CQVDOCSTREAM* s) override { Record("done", s); }
  int OnHoldChanged(CQVDOCSTREAM* s) override {
    Record(s->IsHeld() ? "held" : "released", s);
    return 1;
  }
  void OnEndTransfer(CQVDOCSTREAM* s) override { Record("end", s); }
  // Kept only to compare addresses. The buffers belong to others and may be gone by the time a
  // test looks, so don't read through these pointers.
  std::vector<CQVBUFFER*> buffers;

 private:
  // Logs before it acts, so events caused from inside the action come after the one that triggered
  // it.
  void Record(const std::string& event, CQVDOCSTREAM* s) {
    log_->push_back(name_ + ":" + event);
    auto it = actions_.find(event);
    if (it != actions_.end()) {
      // Moved out and erased before the call, because the action may restart the stream and bring
      // the same event again. Left in the map, it would run a second time and could go on without
      // end.
      auto action = std::move(it->second);
      actions_.erase(it);
      action(s);
    }
  }
  std::vector<std::string>* log_;
  std::string name_;
  std::map<std::string, std::function<void(CQVDOCSTREAM*)>> actions_;
};

using Log = std::vector<std::string>;

class RetrievalPullInput : public ::testing::Test {
 protected:
  // The order of these members matters: the target takes the address of the log and the input that
  // of the target, so each must be built first and destroyed last.
  Log log;
  LogTarget target{&log, "t"};
  CQVDOCINPUT input{&target};
  CQVBUFFER body{"hello", TRUE};
};

TEST_F(RetrievalPullInput, DeliversAnOwnerBufferExactlyOnce) {
  input.SetHeader("content-length", "5");
  input.SetBuffer(&body);
  input.Restart();
  EXPECT_EQ(log, (Log{"t:begin", "t:headers", "t:data=hello", "t:done"}));
  EXPECT_EQ(input.GetState(), QVDOC_DONE);
  EXPECT_EQ(input.GetCount(), 5u);
  EXPECT_EQ(input.GetLength(), 5u);
  // The input lets go of the buffer after delivery, which is what keeps a later step from handing
  // it out again.
  EXPECT_EQ(input.GetBuffer(), nullptr);
}

TEST_F(RetrievalPullInput, HoldInsideOnBeginStopsInStateOneAndReleaseContinues) {
  // A hold set inside a callback takes effect when the callback returns: the step in progress
  // counts as done, the next doesn't start.
  target.On("begin", [&](CQVDOCSTREAM*) { input.Hold(1); });
  input.SetBuffer(&body);
  input.Restart();
  EXPECT_EQ(log, (Log{"t:begin"}));
  EXPECT_EQ(input.GetState(), QVDOC_BEGUN);
  // The release itself runs the machine on, here all the way to done before the call returns.
  input.Hold(0);
  EXPECT_EQ(log, (Log{"t:begin", "t:headers", "t:data=hello", "t:done"}));
}

TEST_F(RetrievalPullInput, EveryStepCanBeHeldAndReleased) {
  for (const char* event : {"begin", "headers", "data=hello"}) {
    target.On(event, [&](CQVDOCSTREAM*) { input.Hold(1); });
  }
  input.SetBuffer(&body);
  input.Restart();
  int releases = 0;
  // Three steps are held, so three releases are needed. The bound of 10 keeps a machine that makes
  // no progress from looping forever.
  while (input.GetState() != QVDOC_DONE && releases < 10) {
    ASSERT_TRUE(input.IsHeld());
    input.Hold(0);
    ++releases;
  }
  EXPECT_EQ(releases, 3);
  EXPECT_EQ(log, (Log{"t:begin", "t:headers", "t:data=hello", "t:done"}));
  // Releasing a finished input does not deliver its completion again.
  input.Hold(0);
  EXPECT_EQ(log.size(), 4u);
}

TEST_F(RetrievalPullInput, RestartFromInsideOnDataRunsAFreshTransfer) {
  CQVBUFFER second("again", TRUE);
  target.On("data=hello", [&](CQVDOCSTREAM*) {
    input.SetBuffer(&second);
    // The outer run is still on the stack here. It must notice the restart and not finish the old
    // transfer, so there is one "done" in the log, and the count starts over: 5, not 10.
    input.Restart();
  });
  input.SetBuffer(&body);
  input.Restart();
  EXPECT_EQ(log, (Log{"t:begin", "t:headers", "t:data=hello", "t:begin", "t:headers", "t:data=again", "t:done"}));
  EXPECT_EQ(input.GetCount(), 5u);
}

TEST_F(RetrievalPullInput, EndTransferFromOnHeadersAbortsWithTheStatus) {
  CQVDocStatus status;
  status.SetProtocol(1006);
  // Ending here skips the data step though a buffer is set. The abort is still followed by "done",
  // so a target can rely on "done" for its cleanup.
  target.On("headers", [&](CQVDOCSTREAM*) { input.EndTransfer(&status); });
  // Compares addresses: the stream passes on the caller's status object, which must therefore live
  // through the callbacks.
  target.On("abort", [&](CQVDOCSTREAM* s) { EXPECT_EQ(s->GetErrorStatus(), &status); });
  input.SetBuffer(&body);
  input.Restart();
  EXPECT_EQ(log, (Log{"t:begin", "t:headers", "t:abort", "t:done"}));
}

TEST_F(RetrievalPullInput, RestartFromInsideOnDoneRunsAgain) {
  // The action fires once, so the second run ends normally. With no buffer set, each run goes from
  // headers to done without a data event.
  target.On("done", [&](CQVDOCSTREAM*) { input.Restart(); });
  input.Restart();
  EXPECT_EQ(log, (Log{"t:begin", "t:headers", "t:done", "t:begin", "t:headers", "t:done"}));
}

TEST_F(RetrievalPullInput, SecondTargetSuppliesDataAndIsAskedBeforeDone) {
  // Acts as a source through the second target: a buffer set in OnData is the next piece, and
  // leaving none ends the data. Two calls supply "ab", the third supplies nothing, and WantsDone
  // answers 0, so the input completes.
  struct Supplier : CQVStreamTarget {
    int left = 2;
    CQVBUFFER chunk{"ab", TRUE};
    int wants = 0;
    void OnData(CQVDOCSTREAM* s) override {
      if (left-- > 0) s->SetBuffer(&chunk);
    }
    int WantsDone(CQVDOCSTREAM*) override { return wants; }
  } supplier;
  CQVDOCINPUT in(&target, &supplier);
  in.Restart();
  EXPECT_EQ(log, (Log{"t:begin", "t:headers", "t:data=ab", "t:data=ab", "t:done"}));
  // No content-length was given, so the length is what was delivered: two pieces of 2 bytes.
  EXPECT_EQ(in.GetLength(), 4u);
}

TEST_F(RetrievalPullInput, SteppedInputGoesBackToIdleWhenEnded) {
  input.SetStepped(1);
  input.SetBuffer(&body);
  input.Restart();
  EXPECT_EQ(input.GetState(), QVDOC_BEGUN);  // one step per run
  EXPECT_EQ(log, (Log{"t:begin"}));
  input.EndTransfer(nullptr);  // the abort runs on into its completion, then back to idle
  EXPECT_EQ(log, (Log{"t:begin", "t:abort", "t:done"}));
  // Idle, not done, so that the next Restart begins a new transfer.
  EXPECT_EQ(input.GetState(), QVDOC_IDLE);
  input.Restart();
  EXPECT_EQ(input.GetState(), QVDOC_BEGUN);
}

class RetrievalOutputFixture : public ::testing::Test {
 protected:
  Log log;
  LogTarget producer{&log, "p"};
  LogTarget a_target{&log, "a"};
  LogTarget b_target{&log, "b"};
  CQVDOCOUTPUT output{&producer};
  CQVDOCINPUT a{&a_target};
  CQVDOCINPUT b{&b_target};

  // The producer's way: one step per Advance, a buffer set before each data step.
  void Produce(const std::vector<std::string>& pieces) {
    // Stepped, so each Advance performs one step and the producer can set headers or a buffer in
    // between.
    output.SetStepped(1);
    output.Advance();  // begin
    output.SetHeader("Content-Type", "text/html");
    output.SetHeader("content-length", "6");
    output.Advance();  // headers
    output.Advance();  // to data
    for (const std::string& p : pieces) {
      // Lives for one turn of the loop only, so every input must be finished with the piece when
      // Advance returns.
      CQVBUFFER chunk(p.data(), (uint32_t)p.size(), TRUE);
      output.SetBuffer(&chunk);
      output.Advance();
    }
    output.Advance(QVDOC_DONE);
  }
};

TEST_F(RetrievalOutputFixture, PassesEveryStepAndTheSameBufferToEveryInput) {
  a.SetSource(&output);
  b.SetSource(&output);
  Produce({"abc", "def"});
  // The producer hears each step first, then the inputs, the last one attached first. Each step
  // reaches all of them before the next begins.
  EXPECT_EQ(log, (Log{"p:begin", "b:begin", "a:begin", "p:headers", "b:headers", "a:headers", "p:data=abc", "b:data=abc",
                      "a:data=abc", "p:data=def", "b:data=def", "a:data=def", "p:done", "b:done", "a:done"}));
  ASSERT_EQ(a_target.buffers.size(), 2u);
  EXPECT_EQ(a_target.buffers[0], b_target.buffers[0]);  // not copied
  EXPECT_EQ(a.GetCount(), 6u);
  EXPECT_EQ(a.GetLength(), 6u);
  EXPECT_EQ(a.GetSource(), nullptr);  // detached at completion
  // Both inputs leave the list at completion, so the output could be used again without reaching
  // the old ones.
  EXPECT_EQ(output.GetFirstInput(), nullptr);
}

TEST_F(RetrievalOutputFixture, InputsGetTheOutputHeadersAsText) {
  a.SetSource(&output);
  // Checked inside the callback to show that the headers are already there at this step. The name
  // is found in lower case though it was set as "Content-Type", and the length of 6 is known
  // before any data.
  a_target.On("headers", [&](CQVDOCSTREAM* s) {
    EXPECT_STREQ(s->GetHeaders().FindExact("content-type"), "text/html");
    EXPECT_EQ(s->GetLength(), 6u);
  });
  Produce({"abcdef"});
  EXPECT_EQ(a.GetState(), QVDOC_DONE);
}

TEST_F(RetrievalOutputFixture, InputAttachedAfterTheHeadersGetsOnlyLaterSteps) {
  a.SetSource(&output);
  output.SetStepped(1);
  output.Advance();
  output.Advance();
  // Attached between the headers and data steps. Earlier steps aren't replayed, so an input that
  // needs the headers must be attached before they go out.
  b.SetSource(&output);
  output.Advance();
  CQVBUFFER chunk("xy", TRUE);
  output.SetBuffer(&chunk);
  output.Advance();
  output.Advance(QVDOC_DONE);
  Log b_events;
  for (const auto& e : log) {
    if (e[0] == 'b') b_events.push_back(e);
  }
  EXPECT_EQ(b_events, (Log{"b:data=xy", "b:done"}));
}

TEST_F(RetrievalOutputFixture, EndTransferOnAnAttachedInputAbortsTheOutputAndEveryInput) {
  a.SetSource(&output);
  b.SetSource(&output);  // b is first in the list, so it hears each step before a
  CQVDocStatus status;
  status.SetTransport(10054);
  output.SetErrorStatus(nullptr);
  // Ends the transfer while the output is still handing the headers round. Input `a`, next in
  // line, must not get them any more: its log goes from "begin" straight to "abort".
  b_target.On("headers", [&](CQVDOCSTREAM*) { b.EndTransfer(&status); });
  output.SetStepped(1);
  output.Advance();  // begin
  output.Advance();  // headers: b's target ends the transfer
  // Although stepped, the output runs through abort and completion within the same Advance, and
  // takes both inputs along.
  EXPECT_EQ(output.GetState(), QVDOC_DONE);
  EXPECT_EQ(a.GetState(), QVDOC_DONE);
  EXPECT_EQ(b.GetState(), QVDOC_DONE);
  EXPECT_EQ(log, (Log{"p:begin", "b:begin", "a:begin", "p:headers", "b:headers", "p:end", "p:abort", "b:abort",
                      "a:abort", "p:done", "b:done", "a:done"}));
  EXPECT_EQ(b.GetErrorStatus(), &status);  // the output had none: b keeps its own
}

TEST_F(RetrievalOutputFixture, SteppedOutputPerformsOneStepPerAdvance) {
  output.SetStepped(1);
  output.Advance();
  EXPECT_EQ(output.GetState(), QVDOC_BEGUN);
  output.Advance();
  EXPECT_EQ(output.GetState(), QVDOC_HEADERS);
  output.Advance();
  EXPECT_EQ(output.GetState(), QVDOC_DATA);
  output.Advance(QVDOC_DONE);
  EXPECT_EQ(output.GetState(), QVDOC_DONE);
  output.EndTransfer(nullptr);  // ended while idle: back to state 0
  EXPECT_EQ(output.GetState(), QVDOC_IDLE);
}

TEST_F(RetrievalOutputFixture, HoldingAnInputHoldsTheOutputAndTellsTheProducer) {
  output.SetStepped(1);  // as the protocol client drives it: a release does not run it
  a.SetSource(&output);
  b.SetSource(&output);
  // The producer is told only when the output's own state changes: at the first hold and the last
  // release. The second hold and the first release add nothing to the log.
  a.Hold(1);
  b.Hold(1);
  EXPECT_TRUE(output.IsHeld());
  a.Hold(0);
  EXPECT_TRUE(output.IsHeld());  // b still holds it
  b.Hold(0);
  EXPECT_FALSE(output.IsHeld());
  EXPECT_EQ(log, (Log{"p:held", "p:released"}));
  a.Hold(1);
  // Detaching has to take the input's hold away, or the output would stay held with no input left
  // to release it.
  a.SetSource(nullptr);  // its hold leaves with it
  EXPECT_FALSE(output.IsHeld());
}

TEST_F(RetrievalOutputFixture, HeldInputsStopTheUnsteppedOutputUntilReleased) {
  a.SetSource(&output);
  a_target.On("begin", [&](CQVDOCSTREAM*) { a.Hold(1); });
  output.Restart();
  EXPECT_EQ(output.GetState(), QVDOC_BEGUN);
  // The release passes from the input to the output, which isn't stepped and so runs on to its end
  // inside this call.
  a.Hold(0);
  EXPECT_EQ(output.GetState(), QVDOC_DONE);  // no buffer: headers, data (none), done
  EXPECT_EQ(log.back(), "a:done");
}

TEST_F(RetrievalOutputFixture, DeletingTheOutputDetachesItsInputs) {
  auto* out = new CQVDOCOUTPUT(&producer);
  a.SetSource(out);
  // Each side keeps a pointer to the other, so whichever is deleted first must clear the other's
  // link. This is the output going first; the input's turn follows.
  delete out;
  EXPECT_EQ(a.GetSource(), nullptr);
  auto* in = new CQVDOCINPUT(&b_target);
  in->SetSource(&output);
  delete in;
  EXPECT_EQ(output.GetFirstInput(), nullptr);
}

TEST(RetrievalDocStatus, CodesTextsAndFirstErrorWins) {
  CQVDocStatus status;
  status.SetCode("protocol", 1006, "bad reply");
  CQVSTRING text;
  EXPECT_EQ(status.GetProtocol(&text), 1006);
  EXPECT_STREQ(text, "bad reply");
  EXPECT_EQ(status.GetProtocolReply(), 0);  // "protocol" is not a prefix match
  // Fills only what is still empty: 1011 gives way to the 1006 already there, while 10060 becomes
  // the transport code.
  status.SetFromError(CQVProtocolError(1011, 10060));
  EXPECT_EQ(status.GetProtocol(), 1006);  // the first code stays
  EXPECT_EQ(status.GetTransport(), 10060);
  // The reply code is a separate entry, so 404 and its text are taken although 1014 is dropped in
  // the same call.
  status.SetFromError(CQVProtocolError(1014, 0), 404, "Not Found");
  EXPECT_EQ(status.GetProtocolReply(&text), 404);
  EXPECT_STREQ(text, "Not Found");
  CQVSTRING key;
  std::vector<std::string> keys;
  // An empty key ends the walk. The keys come in the order they were entered, which also makes
  // 1006 the first error below.
  for (status.GetFirst(key); !key.IsEmpty(); status.GetNext(key)) keys.push_back(key.GetString());
  EXPECT_EQ(keys, (std::vector<std::string>{"protocol", "transport", "protocol-reply"}));
  EXPECT_EQ(status.GetFirstError(&text), 1006);
  status.Clear();
  EXPECT_TRUE(status.IsEmpty());
  EXPECT_EQ(CQVLOCRES::GETRESOURCEHANDLE(), nullptr);
}

class CountingClient : public CQVDocClient {
 public:
  CountingClient() : CQVDocClient(2) {}
  void OnDocInputChanged() override { ++input_changes; }
  void OnDocOutputChanged() override { ++output_changes; }
  // Stands in front of the base's URL handling: answering 0 makes SetURL fail and leave the
  // client's URL as it was.
  int PrepareURL(const CQVURL* base, int scheme, CQVURL& out, const char* text) override {
    if (refuse) return 0;
    return CQVDocClient::PrepareURL(base, scheme, out, text);
  }
  int input_changes = 0, output_changes = 0;
  bool refuse = false;
};

TEST(RetrievalDocClient, StreamsAreCreatedOnceAndOnlyOwnedOnesDeleted) {
  CountingClient client;
  client.CreateDocInput(1);
  CQVDOCINPUT* first = client.GetDocInput();
  // The second call keeps the existing stream but still announces a change, so the hook must not
  // assume that the pointer is new.
  client.CreateDocInput(1);
  EXPECT_EQ(client.GetDocInput(), first);
  EXPECT_EQ(client.input_changes, 2);
  // The stream points at the client's own URL object, not at a copy, so it sees later changes to
  // it.
  EXPECT_EQ(first->GetURL(), &client.GetURL());
  CQVDOCINPUT outside;
  client.SetDocInput(&outside);  // deletes the owned one (ASan would see a leak otherwise)
  client.SetDocInput(nullptr);   // leaves the outside one alive
  // Running the outside input shows that it is still alive after the client let go of it.
  outside.Restart();
  EXPECT_EQ(outside.GetState(), QVDOC_DONE);
  client.CreateDocOutput(1);
  EXPECT_NE(client.GetDocOutput(), nullptr);
  client.CreateDocOutput(0);
  EXPECT_EQ(client.GetDocOutput(), nullptr);
}

TEST(RetrievalDocClient, SetUrlFormsAndRefusal) {
  CountingClient client;
  EXPECT_EQ(client.SetURL("h/a/b.html"), 1);  // the default scheme is http
  EXPECT_STREQ(client.GetURL().GetURLString(), "http://h:80/a/b.html");
  CQVURL base(nullptr, "http://h/a/b.html");
  // The relative text replaces the last part of the base path: "/a/b.html" with "c.html" gives
  // "/a/c.html".
  EXPECT_EQ(client.SetURL(base, "c.html"), 1);
  EXPECT_STREQ(client.GetURL().GetPath(), "/a/c.html");
  CQVURL other(nullptr, "ftp://f/x");
  EXPECT_EQ(client.SetURL(other), 1);
  EXPECT_EQ(client.GetURL().GetScheme(), QVURL_FTP);
  client.refuse = true;
  EXPECT_EQ(client.SetURL("http://z/"), 0);
  EXPECT_EQ(client.GetURL().GetScheme(), QVURL_FTP);  // unchanged
}

TEST(RetrievalDocClient, EndTransferEndsBothStreams) {
  CountingClient client;
  Log log;
  LogTarget in_target(&log, "i"), out_target(&log, "o");
  CQVDOCINPUT in(&in_target);
  CQVDOCOUTPUT out(&out_target);
  client.SetDocInput(&in);
  client.SetDocOutput(&out);
  in.SetStepped(1);
  out.SetStepped(1);
  in.Restart();
  // Both streams have to be under way, or there would be nothing to abort.
  out.Advance();
  CQVDocStatus status;
  status.SetProtocol(1003);
  // The input is ended first, then the output, both with the same status object. Only the output's
  // target hears an "end" event before the abort.
  client.EndTransfer(&status);
  EXPECT_EQ(in.GetState(), QVDOC_IDLE);  // stepped: after its completion it is idle again
  EXPECT_EQ(out.GetState(), QVDOC_DONE);
  EXPECT_EQ(log, (Log{"i:begin", "o:begin", "i:abort", "i:done", "o:end", "o:abort", "o:done"}));
  EXPECT_EQ(out.GetErrorStatus(), &status);
}

}  // namespace
