// The HTTP client's reply path on outside bytes: a scripted connection hands the client a
// reply (status line, header block, body) in pieces whose sizes the input picks, while the
// consumer of the doc output holds and releases it as the input says; then the peer closes.
// The status line and header framers, the reply header, the body framing by length or by the
// close and the hold handling all run on every input.
#include <retrieval/http.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

class ScriptedConnection : public CQVProtoConnection {
 public:
  using CQVProtoConnection::CQVProtoConnection;
  int Open() override { return 0; }
  int CloseSocket() override { return 0; }
  bool QueryWaiting(uint32_t& waiting) override {
    waiting = (uint32_t)inbound.size();
    return true;
  }
  int RawReceive(void* data, uint32_t n) override {
    if (inbound.empty()) {
      error = QV_WSAEWOULDBLOCK;
      return -1;
    }
    n = std::min<uint32_t>(n, (uint32_t)inbound.size());
    memcpy(data, inbound.data(), n);
    inbound.erase(0, n);
    error = 0;
    return (int)n;
  }
  int RawSend(const void*, uint32_t n) override { return (int)n; }
  int LastError() const override { return error; }
  void EnableTimer(unsigned) override {}
  void DisableTimer(unsigned) override {}
  void SetHardClose() override {}
  bool GetPeer(CQVSTRING& address, unsigned& port) override {
    address = "127.0.0.1";
    port = 80;
    return true;
  }
  std::string inbound;
  int error = 0;
};

ScriptedConnection* g_connection = nullptr;
CQVProtoConnection* MakeScripted(CQVProtocolBase* owner, const CQVSTRING& host, unsigned port) {
  g_connection = new ScriptedConnection(owner, host, port);
  return g_connection;
}

class Consumer : public CQVStreamTarget {
 public:
  Consumer() : input(this) {}
  void OnData(CQVDOCSTREAM* stream) override {
    if (CQVBUFFER* b = stream->GetBuffer()) {
      bytes += b->GetLength();
      if (b->GetLength()) last = b->GetData()[b->GetLength() - 1];
    }
    if (hold_next) {
      hold_next = false;
      input.Hold(1);
    }
  }
  void OnDone(CQVDOCSTREAM*) override { ++dones; }
  CQVDOCINPUT input;
  size_t bytes = 0;
  uint8_t last = 0;
  bool hold_next = false;
  int dones = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t control = data[0];
  uint32_t state = data[1] * 2654435761u + 1;
  const uint8_t* reply = data + 2;
  size_t length = size - 2;

  auto client = std::make_unique<CQVHTTPClient>(&MakeScripted);
  ScriptedConnection* connection = g_connection;
  CQVDocClient* part = client.get();
  CQVURL url(nullptr, "http://origin/x");
  part->SetURL(url);
  part->CreateDocInput(1);
  part->CreateDocOutput(1);
  Consumer consumer;
  consumer.input.SetSource(part->GetDocOutput());
  if (control & 1) client->SetMethod(QVHTTP_HEAD);
  client->Retrieve();
  connection->HandleConnect(0);

  size_t at = 0;
  int rounds = 0;
  while (at < length && rounds++ < 4096) {
    state = state * 1103515245u + 12345u;
    size_t piece = 1 + (state >> 16) % ((control & 2) ? 7 : 4096);
    piece = std::min(piece, length - at);
    connection->inbound.append(reinterpret_cast<const char*>(reply + at), piece);
    at += piece;
    if ((control & 4) && (state & 0x100)) consumer.hold_next = true;
    connection->HandleReceive(0);
    if (consumer.input.IsHeld() && (state & 0x200)) consumer.input.Hold(0);
  }
  while (consumer.input.IsHeld()) consumer.input.Hold(0);
  if (!(control & 8)) connection->HandleClose(0);
  if (control & 16) part->EndTransfer(nullptr);
  client.reset();
  return 0;
}
