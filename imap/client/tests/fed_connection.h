// A connection without a socket for the framing's tests and fuzz target: the bytes a test
// feeds are what the next receive reads, everything sent is kept, and the socket events are
// raised by the test itself.
#pragma once

#include <qvimap.h>

#include <string>

class FedConnection : public CQVProtoConnection {
 public:
  FedConnection(CQVProtocolBase* owner, const CQVSTRING& host, unsigned port) : CQVProtoConnection(owner, host, port) {}
  static FedConnection* last;
  static CQVProtoConnection* Make(CQVProtocolBase* owner, const CQVSTRING& host, unsigned port) {
    last = new FedConnection(owner, host, port);
    return last;
  }
  int Open() override { return 0; }
  int CloseSocket() override { return 0; }
  bool QueryWaiting(uint32_t& waiting) override {
    waiting = (uint32_t)(incoming.size() - read);
    return true;
  }
  int RawReceive(void* data, uint32_t length) override {
    size_t n = incoming.size() - read;
    if (n > length) n = length;
    incoming.copy(static_cast<char*>(data), n, read);
    read += n;
    return (int)n;
  }
  int RawSend(const void* data, uint32_t length) override {
    sent.append(static_cast<const char*>(data), length);
    return (int)length;
  }
  int LastError() const override { return 0; }
  void EnableTimer(unsigned) override {}
  void DisableTimer(unsigned) override {}
  void SetHardClose() override {}
  bool GetPeer(CQVSTRING&, unsigned&) override { return false; }

  // Makes the bytes readable and raises the receive event.
  void Feed(const std::string& bytes) {
    incoming.append(bytes);
    HandleReceive(0);
  }

  std::string incoming;
  size_t read = 0;
  std::string sent;
};
