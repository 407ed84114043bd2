// CQVBUFWINSOCK: a send buffer and a receive buffer in global memory between the caller and
// WinSock, a connection state with readable texts, and progress notifications.
#include "sockets_internal.h"

#include <cstring>
#include <deque>
#include <new>
#include <vector>

// One direction's buffer: a chain of equal blocks, read from the front, filled at the back.
class CQVBUFFERCHAIN {
 public:
  // Allocates nothing; the first Append or ReceiveWindow makes a block. The size must not be 0,
  // since Append steps through the data by it.
  explicit CQVBUFFERCHAIN(unsigned block_size) : m_blockSize(block_size) {}
  ~CQVBUFFERCHAIN() {
    for (Block& b : m_blocks) FreeBlock(b);
  }
  // The chain owns its global memory handles, so a copy would free them a second time.
  CQVBUFFERCHAIN(const CQVBUFFERCHAIN&) = delete;
  CQVBUFFERCHAIN& operator=(const CQVBUFFERCHAIN&) = delete;

  unsigned long Size() const { return m_stored; }
  unsigned long Maximum() const { return m_max; }
  bool Full() const { return m_stored >= m_max; }

  // Stores all n bytes or none. New blocks are allocated before the chain is touched, so a failure
  // leaves it as it was. With blocks of 1024, 1000 used in the last one and n = 2000, 24 bytes
  // fill the tail and 1976 go into two new blocks, leaving m_tailUsed at 952.
  bool Append(const void* data, unsigned long n) {
    if (n == 0) return true;
    if (m_stored + n > m_max) return false;
    unsigned long room = m_blocks.empty() ? 0 : m_blockSize - m_tailUsed;
    unsigned long rest = n > room ? n - room : 0;
    std::vector<Block> fresh;
    for (unsigned long have = 0; have < rest; have += m_blockSize) {
      Block b;
      if (!NewBlock(b)) {
        for (Block& f : fresh) FreeBlock(f);
        return false;
      }
      fresh.push_back(b);
    }
    const char* src = static_cast<const char*>(data);
    unsigned long first = n < room ? n : room;
    if (first) {
      std::memcpy(m_blocks.back().data + m_tailUsed, src, first);
      m_tailUsed += static_cast<unsigned>(first);
      src += first;
    }
    // Each new block but the last is filled completely. FirstEnd and Read rely on this: only the
    // last block may be partly filled.
    for (Block& b : fresh) {
      unsigned long take = rest < m_blockSize ? rest : m_blockSize;
      std::memcpy(b.data, src, take);
      src += take;
      rest -= take;
      m_blocks.push_back(b);
      m_tailUsed = static_cast<unsigned>(take);
    }
    m_stored += n;
    return true;
  }

  // The first contiguous readable run.
  void ReadWindow(const char*& p, unsigned long& len) const {
    if (m_stored == 0) {
      p = nullptr;
      len = 0;
      return;
    }
    p = m_blocks.front().data + m_head;
    len = FirstEnd() - m_head;
  }

  void Consume(unsigned long n) {
    while (n > 0 && !m_blocks.empty()) {
      unsigned long avail = FirstEnd() - m_head;
      unsigned long take = n < avail ? n : avail;
      m_head += static_cast<unsigned>(take);
      m_stored -= take;
      n -= take;
      // A block is freed as soon as it is read to its end, which ends any pointer ReadWindow gave
      // into it. When it was the last one, m_tailUsed must return to 0 because no tail is left.
      if (m_head >= FirstEnd()) {
        bool last = m_blocks.size() == 1;
        FreeBlock(m_blocks.front());
        m_blocks.pop_front();
        m_head = 0;
        if (last) m_tailUsed = 0;
      }
    }
  }

  // Where new data can be received in place; len 0 when the buffer is full.
  void ReceiveWindow(char*& p, unsigned long& len) {
    p = nullptr;
    len = 0;
    if (m_stored >= m_max) return;
    // The length also stays 0 when no new block can be had. A block added here and then not filled
    // stays as an empty tail, and the next call or Append uses it.
    if (m_blocks.empty() || m_tailUsed >= m_blockSize) {
      Block b;
      if (!NewBlock(b)) return;
      m_blocks.push_back(b);
      m_tailUsed = 0;
    }
    p = m_blocks.back().data + m_tailUsed;
    len = m_blockSize - m_tailUsed;
    // Keeps a later Commit within the maximum: with 100 bytes left to the maximum and 1024 free in
    // the block, 100 are offered.
    if (len > m_max - m_stored) len = m_max - m_stored;
  }

  // Counts bytes already written at the pointer from ReceiveWindow. n must not exceed the length
  // given there, and nothing else may change the chain in between.
  void Commit(unsigned long n) {
    m_tailUsed += static_cast<unsigned>(n);
    m_stored += n;
  }

  // Copies up to n bytes from the front, consuming them or not.
  unsigned long Read(void* dest, unsigned long n, bool consume) {
    if (n > m_stored) n = m_stored;
    char* out = static_cast<char*>(dest);
    unsigned long done = 0;
    // m_head applies to the first block alone; later blocks are read from their start, hence the
    // reset to 0 in the loop.
    unsigned offset = m_head;
    for (size_t i = 0; i < m_blocks.size() && done < n; i++) {
      unsigned long end = (i + 1 == m_blocks.size()) ? m_tailUsed : m_blockSize;
      unsigned long avail = end - offset;
      unsigned long take = (n - done) < avail ? (n - done) : avail;
      std::memcpy(out + done, m_blocks[i].data + offset, take);
      done += take;
      offset = 0;
    }
    if (consume) Consume(done);
    return done;
  }

  void SetMaximum(unsigned long m) {
    // A maximum below what is already stored is ignored without notice. Others are held between
    // 1024 and the limit, so with 500 bytes stored a request for 600 gives 1024.
    if (m < m_stored) return;
    if (m >= CQVBUFWINSOCK::LIMIT_MAXBUFSIZE) {
      m_max = CQVBUFWINSOCK::LIMIT_MAXBUFSIZE;
    } else if (m < 1024) {
      m_max = 1024;
    } else {
      m_max = m;
    }
  }

 private:
  struct Block {
    HGLOBAL handle = nullptr;
    char* data = nullptr;
  };
  // The block stays locked until FreeBlock, which keeps the data pointer valid for as long as the
  // block is in the chain.
  bool NewBlock(Block& b) {
    b.handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, m_blockSize);
    if (!b.handle) return false;
    b.data = static_cast<char*>(GlobalLock(b.handle));
    if (!b.data) {
      GlobalFree(b.handle);
      return false;
    }
    return true;
  }
  static void FreeBlock(Block& b) {
    if (!b.handle) return;
    GlobalUnlock(b.handle);
    GlobalFree(b.handle);
    b.handle = nullptr;
    b.data = nullptr;
  }
  // The end of the readable bytes in the first block, which is also the last when it is alone.
  // Callers make sure first that there is a block.
  unsigned long FirstEnd() const { return m_blocks.size() == 1 ? m_tailUsed : m_blockSize; }

  std::deque<Block> m_blocks;
  unsigned m_head = 0;      // bytes already read from the first block
  unsigned m_tailUsed = 0;  // bytes used in the last block
  unsigned m_blockSize;
  unsigned long m_stored = 0;
  unsigned long m_max = CQVBUFWINSOCK::DEFAULT_MAXBUFSIZE;
};

namespace {

// A block as large as WinSock's buffer, in whole KiB, as large as one send or recv of at most
// 0x7FFF bytes can fill.
unsigned block_size_for(int option_value) {
  // Rounds up to whole KiB: 1500 becomes 2048. Zero or a negative option gives one KiB, and
  // anything above 0x7FFF gives 0x7C00, which is 31 KiB, the largest whole number of KiB below
  // that bound.
  long v = option_value <= 0 ? 0 : ((static_cast<long>(option_value) + 1023) / 1024) * 1024;
  if (v == 0) return 1024;
  if (v > 0x7FFF) return 0x7C00;
  return static_cast<unsigned>(v);
}

// Limits one send or recv to 0x7FFF bytes. Blocks are at most 0x7C00 bytes, so a run within one
// block passes uncut.
int cut16(unsigned long n) { return n > 0x7FFF ? 0x7FFF : static_cast<int>(n); }

}  // namespace

CQVBUFWINSOCK::CQVBUFWINSOCK()
    : m_state(STATE_CLOSED), m_sendFull(0), m_recvFull(0), m_recvBuffer(nullptr), m_sendBuffer(nullptr) {}

CQVBUFWINSOCK::~CQVBUFWINSOCK() {
  if (m_socket != INVALID_SOCKET) CQVBUFWINSOCK::CLOSE();
  DropBuffers();
}

// Unsent and unread bytes are lost here. The pointers go to null because the other methods take
// null as "no buffers", which also makes a second call harmless.
void CQVBUFWINSOCK::DropBuffers() {
  delete m_recvBuffer;
  delete m_sendBuffer;
  m_recvBuffer = nullptr;
  m_sendBuffer = nullptr;
  m_sendFull = 0;
  m_recvFull = 0;
}

int CQVBUFWINSOCK::CREATE(unsigned port, const char* address) {
  if (!CQVWINSOCK::CREATE(port, SOCK_STREAM, QVFD_ALL, address)) return 0;
  // Written after the base call: the buffers are made in ATTACH, which leaves STATE_CONNECTED.
  m_state = STATE_OPEN;
  return 1;
}

// The caller's event mask is ignored. The buffers are filled and emptied by socket events, so all
// of them are selected.
int CQVBUFWINSOCK::ATTACH(SOCKET socket, long) {
  if (!CQVWINSOCK::ATTACH(socket, QVFD_ALL)) return 0;
  m_state = STATE_CONNECTED;
  int snd = 0, rcv = 0;
  int len = static_cast<int>(sizeof snd);
  int err = 0;
  if (!GETSOCKOPT(SO_SNDBUF, &snd, &len, SOL_SOCKET)) {
    err = WSAGetLastError();
  } else {
    len = static_cast<int>(sizeof rcv);
    if (!GETSOCKOPT(SO_RCVBUF, &rcv, &len, SOL_SOCKET)) err = WSAGetLastError();
  }
  if (err == 0) {
    DropBuffers();
    m_sendBuffer = new (std::nothrow) CQVBUFFERCHAIN(block_size_for(snd));
    m_recvBuffer = new (std::nothrow) CQVBUFFERCHAIN(block_size_for(rcv));
    if (!m_sendBuffer || !m_recvBuffer) err = WSAEMFILE;
  }
  if (err != 0) {
    // Leave nothing behind: the socket goes back to the caller unselected and out of the
    // task's table, so no event can reach an object that no longer holds it.
    DropBuffers();
    CQVWINSOCK::DETACH();
    m_state = STATE_CLOSED;
    // Set last, since the cleanup calls above may change the last error.
    WSASetLastError(err);
    return 0;
  }
  return 1;
}

SOCKET CQVBUFWINSOCK::DETACH() {
  SOCKET s = CQVWINSOCK::DETACH();
  // Only a successful detach drops the buffers; after a failure the object keeps its state and
  // data.
  if (s != INVALID_SOCKET) {
    m_state = STATE_CLOSED;
    DropBuffers();
  }
  return s;
}

// Does not flush: bytes SEND accepted but ONSEND has not yet passed on are discarded.
void CQVBUFWINSOCK::CLOSE() {
  CQVWINSOCK::CLOSE();
  m_state = STATE_CLOSED;
  DropBuffers();
}

int CQVBUFWINSOCK::LISTEN(int backlog) {
  if (!CQVWINSOCK::LISTEN(backlog)) return 0;
  m_state = STATE_LISTENING;
  return 1;
}

int CQVBUFWINSOCK::ACCEPT(CQVWINSOCK& into, sockaddr* address, int* length) {
  if (!CQVWINSOCK::ACCEPT(into, address, length)) return 0;
  // The pending request has been taken, so the state goes back from STATE_REQUESTPENDING. After a
  // failure it stays pending.
  m_state = STATE_LISTENING;
  return 1;
}

int CQVBUFWINSOCK::QVCONNECT(const sockaddr* address, int length) {
  if (CQVWINSOCK::QVCONNECT(address, length)) {
    m_state = STATE_CONNECTED;
    return 1;
  }
  // The connect is under way and ONCONNECT will report its end. Any other error leaves the state
  // unchanged.
  if (WSAGetLastError() == WSAEWOULDBLOCK) m_state = STATE_CONNECTING;
  return 0;
}

// Always refused: ATTACH selects all events, and without the read and write events the buffers
// would stand still.
int CQVBUFWINSOCK::ASYNCSELECT(long) {
  WSASetLastError(WSAEFAULT);
  return 0;
}

int CQVBUFWINSOCK::IOCTL(long command, u_long* argument) {
  // Compared as 32 bits, because these command codes have the top bit set and would be
  // sign-extended where long is wider.
  uint32_t c = static_cast<uint32_t>(command);
  // The blocking mode may not be changed: ReadIntoBuffer and ONSEND depend on WSAEWOULDBLOCK to
  // tell them to stop.
  if (c == static_cast<uint32_t>(FIONBIO)) {
    WSASetLastError(WSAEFAULT);
    return 0;
  }
  // Answers with the bytes in the receive buffer, not with those WinSock still holds. ONCLOSE
  // needs the latter and calls the base method instead.
  if (c == static_cast<uint32_t>(FIONREAD)) {
    if (!argument) {
      WSASetLastError(WSAEFAULT);
      return 0;
    }
    *argument = m_recvBuffer ? m_recvBuffer->Size() : 0;
    return 1;
  }
  return CQVWINSOCK::IOCTL(command, argument);
}

// Only queues the data, all of it or none; the result says nothing about delivery. WSAENOBUFS
// means the maximum would be passed or no memory was left. With 10 bytes of space, a send of 20
// stores nothing.
int CQVBUFWINSOCK::SEND(const void* data, int length, int) {
  if (m_socket == INVALID_SOCKET || !m_sendBuffer) {
    WSASetLastError(QVWSAE_NOTCREATED);
    return SOCKET_ERROR;
  }
  if (length < 0 || (length > 0 && !data)) {
    WSASetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  if (length == 0) return 0;
  if (!m_sendBuffer->Append(data, static_cast<unsigned long>(length))) {
    WSASetLastError(WSAENOBUFS);
    return SOCKET_ERROR;
  }
  if (m_sendBuffer->Full()) m_sendFull = 1;
  if (CQVSOCKTASK* t = qvs_task()) {
    // Posts a write event to the task's own window, so ONSEND does the sending later from the
    // message loop. WinSock would not announce FD_WRITE by itself just because new data was
    // queued.
    PostMessage(t->Window(), QVWM_SOCKETEVENT, m_socket, WSAMAKESELECTREPLY(FD_WRITE, 0));
  }
  return length;
}

// Reads from the buffer alone. A result of 0 means that nothing is buffered at present, not that
// the peer has closed.
int CQVBUFWINSOCK::RECEIVE(void* data, int length, int flags) {
  if (length < 0 || (length > 0 && !data)) {
    WSASetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  if (!m_recvBuffer) {
    if (m_socket == INVALID_SOCKET) {
      WSASetLastError(QVWSAE_NOTCREATED);
      return SOCKET_ERROR;
    }
    return 0;
  }
  unsigned long n = m_recvBuffer->Read(data, static_cast<unsigned long>(length), (flags & MSG_PEEK) == 0);
  if (m_recvFull && !m_recvBuffer->Full()) {
    m_recvFull = 0;
    // Reading again makes WinSock announce the data it still holds.
    char scratch;
    int saved = WSAGetLastError();
    // While m_recvFull was set, ReadIntoBuffer made no recv, and WinSock sends no new FD_READ
    // until one is made. Peeking leaves the byte in place for ReadIntoBuffer. The error of this
    // call is hidden from the caller by restoring the saved one.
    recv(m_socket, &scratch, 1, MSG_PEEK);
    WSASetLastError(saved);
  }
  return static_cast<int>(n);
}

int CQVBUFWINSOCK::QVSELECT(int& events) {
  if (!CQVWINSOCK::QVSELECT(events)) return 0;
  // Buffered bytes make the socket readable (bit 1) even if WinSock holds none, and space in the
  // send buffer makes it writable (bit 2).
  if (m_recvBuffer && m_recvBuffer->Size() > 0) events |= 1;
  if (m_sendBuffer && !m_sendBuffer->Full()) events |= 2;
  return 1;
}

void CQVBUFWINSOCK::ReadIntoBuffer() {
  if (m_recvFull || !m_recvBuffer) return;
  char* p = nullptr;
  unsigned long len = 0;
  m_recvBuffer->ReceiveWindow(p, len);
  if (len == 0) return;
  // One recv for each event is enough: if data remains, this call makes WinSock post another
  // FD_READ. WSAEWOULDBLOCK means that the data was already taken, for example by the loop in
  // ONCLOSE.
  int n = recv(m_socket, p, cut16(len), 0);
  if (n == SOCKET_ERROR) {
    int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK) {
      m_state = STATE_ERROR;
      ONERROR(FD_READ, err);
    }
    return;
  }
  m_recvBuffer->Commit(static_cast<unsigned long>(n));
  if (m_recvBuffer->Full()) m_recvFull = 1;
  // Passes the total now buffered, not the bytes just received. It comes last because a handler
  // may close the socket, which deletes the buffer.
  ONRECVNOTIFY(m_recvBuffer->Size());
}

void CQVBUFWINSOCK::ONRECEIVE(int error) {
  CQVWINSOCK::ONRECEIVE(error);
  if (error) {
    m_state = STATE_ERROR;
    ONERROR(FD_READ, error);
    return;
  }
  ReadIntoBuffer();
}

void CQVBUFWINSOCK::ONSEND(int error) {
  CQVWINSOCK::ONSEND(error);
  if (error) {
    m_state = STATE_ERROR;
    ONERROR(FD_WRITE, error);
    return;
  }
  if (!m_sendBuffer) return;
  int err = 0;
  // Sends until the buffer is empty or WinSock takes no more. On WSAEWOULDBLOCK the rest stays
  // queued until WinSock posts FD_WRITE again.
  while (m_sendBuffer->Size() > 0) {
    const char* p = nullptr;
    unsigned long len = 0;
    m_sendBuffer->ReadWindow(p, len);
    int n = send(m_socket, p, cut16(len), 0);
    if (n == SOCKET_ERROR) {
      err = WSAGetLastError();
      break;
    }
    // send may take fewer bytes than offered, so only those it took leave the buffer.
    m_sendBuffer->Consume(static_cast<unsigned long>(n));
  }
  if (err != 0 && err != WSAEWOULDBLOCK) {
    m_state = STATE_ERROR;
    ONERROR(FD_WRITE, err);
    return;
  }
  if (m_sendFull && m_sendBuffer && !m_sendBuffer->Full()) {
    // Cleared before the notification, because the handler may call SEND and fill the buffer
    // again; clearing afterwards would wipe out that new mark.
    m_sendFull = 0;
    ONSENDNOTIFY();
  }
}

void CQVBUFWINSOCK::ONOUTOFBANDDATA(int error) {
  if (error) {
    m_state = STATE_ERROR;
    ONERROR(FD_OOB, error);
    return;
  }
  ONOOBNOTIFY();
}

void CQVBUFWINSOCK::ONACCEPT(int error) {
  if (error) {
    m_state = STATE_ERROR;
    ONERROR(FD_ACCEPT, error);
    return;
  }
  // The connection is not accepted here; it waits until someone calls ACCEPT.
  m_state = STATE_REQUESTPENDING;
  ONACCEPTNOTIFY();
}

void CQVBUFWINSOCK::ONCONNECT(int error) {
  CQVWINSOCK::ONCONNECT(error);
  if (error) {
    m_state = STATE_ERROR;
    ONERROR(FD_CONNECT, error);
    return;
  }
  m_state = STATE_CONNECTED;
  ONCONNECTNOTIFY();
}

int CQVBUFWINSOCK::ONCLOSE(int error) {
  // What WinSock still holds is moved into the receive buffer first, until the buffer is full
  // (the count stops falling).
  QVDISPATCHGUARD guard(this);
  u_long waiting = 0;
  // The largest value, so the first count always passes the "fewer than last time" test.
  u_long last = ~static_cast<u_long>(0);
  // Every pass can run handlers that close the socket or destroy this object, so both are checked
  // before the next member call. With 20000 bytes waiting and blocks of 8192, the counts might run
  // 20000, 11808, 3616, 0. A full buffer leaves the count unchanged and ends the loop.
  while (guard.alive() && m_socket != INVALID_SOCKET && CQVWINSOCK::IOCTL(FIONREAD, &waiting) &&
         waiting > 0 && waiting < last) {
    last = waiting;
    ONRECEIVE(0);
  }
  if (!guard.alive()) return 0;
  if (error) {
    m_state = STATE_ERROR;
    ONERROR(FD_CLOSE, error);
  } else {
    // The socket stays open and the buffered bytes stay readable through RECEIVE until CLOSE is
    // called.
    m_state = STATE_PEERCLOSING;
    ONCLOSENOTIFY();
  }
  return 0;
}

void CQVBUFWINSOCK::ONRESOLVINGHOST() { m_state = STATE_RESOLVING; }
void CQVBUFWINSOCK::ONHOSTRESOLVED() { m_state = STATE_RESOLVED; }

void CQVBUFWINSOCK::ONRECVNOTIFY(unsigned long) {}
void CQVBUFWINSOCK::ONOOBNOTIFY() {}
void CQVBUFWINSOCK::ONACCEPTNOTIFY() {}
void CQVBUFWINSOCK::ONCONNECTNOTIFY() {}
void CQVBUFWINSOCK::ONCLOSENOTIFY() {}
void CQVBUFWINSOCK::ONSENDNOTIFY() {}
// CLOSE replaces the STATE_ERROR set just before with STATE_CLOSED and deletes both buffers.
// STATE_ERROR lasts only if an override does not close.
void CQVBUFWINSOCK::ONERROR(int, int) { CLOSE(); }
void CQVBUFWINSOCK::CQVBUFWINSOCK_RESERVED() {}

unsigned long CQVBUFWINSOCK::GETSENDSIZE() const { return m_sendBuffer ? m_sendBuffer->Size() : 0; }
unsigned long CQVBUFWINSOCK::GETRECVSIZE() const { return m_recvBuffer ? m_recvBuffer->Size() : 0; }
// 0 here means that there is no buffer; an existing one has a maximum of at least 1024.
unsigned long CQVBUFWINSOCK::GETMAXSENDBUFSIZE() const { return m_sendBuffer ? m_sendBuffer->Maximum() : 0; }
unsigned long CQVBUFWINSOCK::GETMAXRECVBUFSIZE() const { return m_recvBuffer ? m_recvBuffer->Maximum() : 0; }

// Has no effect before ATTACH has made the buffers. Each new ATTACH starts again from the default
// maximum, so a setting must be repeated then.
void CQVBUFWINSOCK::SETMAXSENDBUFSIZE(unsigned long size) {
  if (m_sendBuffer) m_sendBuffer->SetMaximum(size);
}

void CQVBUFWINSOCK::SETMAXRECVBUFSIZE(unsigned long size) {
  if (m_recvBuffer) m_recvBuffer->SetMaximum(size);
}
