// Document streams: small state machines that carry one document through begin, headers,
// data, abort and done, calling their targets at each step. A target may hold, end or restart
// its stream from inside any call; the machine re-reads its state after every call.
#pragma once

#include <retrieval/errors.h>
#include <retrieval/headerlist.h>
#include <retrieval/liveness.h>
#include <retrieval/qvfile.h>
#include <retrieval/qvstring.h>

#include <cstdint>

class CQVURL;
class CQVDOCSTREAM;
class CQVDOCINPUT;
class CQVDOCOUTPUT;

enum : int {
  QVDOC_IDLE = 0,
  QVDOC_BEGUN = 1,
  QVDOC_HEADERS = 2,
  QVDOC_DATA = 3,
  QVDOC_ABORT = 4,
  QVDOC_DONE = 5,
};

class QV_EXPORT CQVStreamTarget {
 public:
  CQVStreamTarget() = default;
  virtual ~CQVStreamTarget();
  virtual void OnBegin(CQVDOCSTREAM* /*stream*/) {}
  virtual void OnHeaders(CQVDOCSTREAM* /*stream*/) {}
  virtual void OnData(CQVDOCSTREAM* /*stream*/) {}
  virtual void OnAbort(CQVDOCSTREAM* /*stream*/) {}
  virtual void OnDone(CQVDOCSTREAM* /*stream*/) {}
  // Asked of an input's second target before it gets OnDone.
  virtual int WantsDone(CQVDOCSTREAM* /*stream*/) { return 1; }
  // Told to an output's first target when the output's held state flips.
  virtual int OnHoldChanged(CQVDOCSTREAM* /*stream*/) { return 1; }
  // Told to an output's first target when the output's transfer is ended early.
  virtual void OnEndTransfer(CQVDOCSTREAM* /*stream*/) {}
  virtual void Reserved() {}
};

// Why a transfer failed: one code (and optional text) per layer, kept as "key: code text"
// lines.
class QV_EXPORT CQVDocStatus {
 public:
  CQVDocStatus() = default;
  CQVDocStatus(const CQVDocStatus&) = delete;
  CQVDocStatus& operator=(const CQVDocStatus&) = delete;
  virtual ~CQVDocStatus();

  void Clear() { m_lines.RemoveAll(); }
  int GetCode(const char* key, CQVSTRING* text = nullptr) const;
  void SetCode(const char* key, int code, const char* text = nullptr);
  int GetTransport(CQVSTRING* text = nullptr) const { return GetCode("transport", text); }
  void SetTransport(int code, const char* text = nullptr) { SetCode("transport", code, text); }
  int GetProtocol(CQVSTRING* text = nullptr) const { return GetCode("protocol", text); }
  void SetProtocol(int code, const char* text = nullptr) { SetCode("protocol", code, text); }
  int GetProtocolReply(CQVSTRING* text = nullptr) const { return GetCode("protocol-reply", text); }
  void SetProtocolReply(int code, const char* text = nullptr) { SetCode("protocol-reply", code, text); }
  int GetFile(CQVSTRING* text = nullptr) const { return GetCode("file", text); }
  void SetFile(int code, const char* text = nullptr) { SetCode("file", code, text); }
  // Walk the entries; an empty key means there are no more.
  int GetFirst(CQVSTRING& key, CQVSTRING* text = nullptr);
  int GetNext(CQVSTRING& key, CQVSTRING* text = nullptr);
  void SetFromError(const CQVProtocolError& error, int reply_code = 0, const char* reply_text = nullptr);
  // Texts for entries that have none, from the module's string table.
  void LoadErrorTexts(HINSTANCE module);
  int GetFirstError(CQVSTRING* text = nullptr);
  CQVSTRING ToString() const { return m_lines.ToString(); }
  BOOL IsEmpty() const { return m_lines.GetCount() == 0; }

 private:
  static int ParseValue(const char* value, CQVSTRING* text);
  CHeaderList m_lines;
};

class QV_EXPORT CQVLOCRES {
 public:
  // The module holding the status texts: none, the texts stay as they are.
  static HINSTANCE GETRESOURCEHANDLE();
};

class QV_EXPORT CQVDOCSTREAM {
 public:
  virtual void Reserved() {}

  int GetState() const { return m_state; }
  void SetState(int state) { m_state = (int16_t)state; }
  CQVURL* GetURL() const { return m_url; }
  void SetURL(CQVURL* url) { m_url = url; }
  CHeaderList& GetHeaders() { return m_headers; }
  void SetHeader(const char* name, const char* value) { m_headers.SetExact(name, value); }
  void ClearHeaders() { m_headers.RemoveAll(); }
  CQVBUFFER* GetBuffer() const { return m_buffer; }
  void SetBuffer(CQVBUFFER* buffer) { m_buffer = buffer; }
  CQVFile* GetFile() const { return m_file; }
  void SetFile(const char* path);
  uint32_t GetLength() const { return m_length; }
  void SetLength(uint32_t n) { m_length = n; }
  uint32_t GetCount() const { return m_count; }
  void SetCount(uint32_t n) { m_count = n; }
  void AddCount(uint32_t n) { m_count += n; }
  BOOL IsHeld() const { return m_hold > 0; }
  int GetHoldCount() const { return m_hold; }
  CQVDocStatus* GetErrorStatus() const { return m_errorStatus; }
  void SetErrorStatus(CQVDocStatus* status) { m_errorStatus = status; }
  CQVDocStatus& GetStatus() { return m_status; }
  void SetFileError(int code);
  void SetTarget(CQVStreamTarget* target) { m_first = target; }
  CQVStreamTarget* GetTarget() const { return m_first; }
  void SetStepped(int stepped);
  BOOL IsStepped() const { return m_stepped != 0; }
  void SetAppend(int append) { m_append = (int16_t)append; }

 protected:
  CQVDOCSTREAM(CQVStreamTarget* first, CQVStreamTarget* second);
  ~CQVDOCSTREAM();

  enum class Step { kNext, kStop };
  // Calls one target; false when the stream changed under the call (state or run).
  template <class F>
  bool Call(CQVStreamTarget* target, F fn) {
    if (target == nullptr) return true;
    int state = m_state;
    uint32_t epoch = m_epoch;
    CQVLiveness::Guard guard(m_live);
    fn(target);
    // A target may have destroyed the stream: then nothing of it may be read.
    return guard.alive() && m_state == state && m_epoch == epoch;
  }
  bool Unchanged(int state, uint32_t epoch) const { return m_state == state && m_epoch == epoch; }
  // Runs the machine now, or, when a run is under way (a target called in from a callback),
  // has that run start over from the new state.
  void Kick();
  void RunIfIdle() {
    if (!m_running) Kick();
  }
  virtual Step DoStep() = 0;
  void FixLength() {
    if (m_length == 0 || m_count > m_length) m_length = m_count;
  }

  int16_t m_state = 0;
  CQVURL* m_url = nullptr;
  CQVFile* m_file = nullptr;
  CQVBUFFER* m_buffer = nullptr;
  CHeaderList m_headers;
  CQVDocStatus* m_errorStatus = nullptr;
  CQVDocStatus m_status;
  int16_t m_stepped = 0;
  int16_t m_append = 1;
  int16_t m_hold = 0;
  uint32_t m_length = 0;
  uint32_t m_count = 0;
  CQVStreamTarget* m_first;
  CQVStreamTarget* m_second;
  uint32_t m_epoch = 0;  // moves on every restart and every ending from outside the machine
  bool m_running = false;
  bool m_rerun = false;
  CQVLiveness m_live;
};

class QV_EXPORT CQVDOCINPUT final : public CQVDOCSTREAM {
 public:
  explicit CQVDOCINPUT(CQVStreamTarget* first = nullptr, CQVStreamTarget* second = nullptr);
  CQVDOCINPUT(const CQVDOCINPUT&) = delete;
  CQVDOCINPUT& operator=(const CQVDOCINPUT&) = delete;
  ~CQVDOCINPUT();
  virtual void ReservedInput() {}

  void SetFile(const char* path);
  void SetSource(CQVDOCOUTPUT* output);
  CQVDOCOUTPUT* GetSource() const { return m_source; }
  CQVDOCINPUT* GetNextInput() const { return m_next; }
  void Hold(int flag);
  void Restart();
  void Finish(CQVDocStatus* status = nullptr);
  void EndTransfer(CQVDocStatus* status = nullptr);

 protected:
  Step DoStep() override;

 private:
  friend class CQVDOCOUTPUT;
  Step FileStep();
  Step PullStep();
  void Detach();

  CQVDOCOUTPUT* m_source = nullptr;
  CQVDOCINPUT* m_next = nullptr;
  BYTE* m_readBuffer = nullptr;
};

class QV_EXPORT CQVDOCOUTPUT final : public CQVDOCSTREAM {
 public:
  explicit CQVDOCOUTPUT(CQVStreamTarget* first = nullptr, CQVStreamTarget* second = nullptr);
  CQVDOCOUTPUT(const CQVDOCOUTPUT&) = delete;
  CQVDOCOUTPUT& operator=(const CQVDOCOUTPUT&) = delete;
  ~CQVDOCOUTPUT();
  virtual void ReservedOutput() {}

  void Hold(int flag);
  void Restart();
  void Finish(CQVDocStatus* status = nullptr);
  void EndTransfer(CQVDocStatus* status = nullptr);
  // Runs the machine from the current state, or from new_state when it is not 0.
  void Advance(int new_state = 0);
  CQVDOCINPUT* GetFirstInput() const { return m_inputs; }

 protected:
  Step DoStep() override;

 private:
  friend class CQVDOCINPUT;
  void Attach(CQVDOCINPUT* input);
  void Remove(CQVDOCINPUT* input);
  bool IsAttached(const CQVDOCINPUT* input) const;
  void ChangeHold(int delta);
  template <class F>
  bool ToInputs(int state, F fn);

  CQVDOCINPUT* m_inputs = nullptr;
};
