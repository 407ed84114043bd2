// Error records, the root of objects that report errors, the reference to an error sink and
// the four-operation data sink through which retrieved bytes reach a consumer.
#pragma once

#include <retrieval/qvstring.h>

#include <cstdint>

class QV_EXPORT CQVError {
 public:
  explicit CQVError(int32_t code) : m_code(code) {}
  virtual ~CQVError();
  int32_t GetCode() const { return m_code; }

 private:
  int32_t m_code;
};

class QV_EXPORT CQVErrorReporter {
 public:
  CQVErrorReporter() = default;
  virtual CQVErrorReporter* Clone() const = 0;
  virtual ~CQVErrorReporter();
};

class QV_EXPORT CQVPNotifyError {
 public:
  virtual int Notify(const CQVError& error, int default_answer) = 0;
  virtual ~CQVPNotifyError();
};

class QV_EXPORT CQVNotifyErrorRef {
 public:
  explicit CQVNotifyErrorRef(CQVPNotifyError* sink = nullptr) { Set(sink); }
  void Set(CQVPNotifyError* sink) { m_sink = sink; }
  CQVPNotifyError* Get() const { return m_sink; }
  int Notify(const CQVError& error, int default_answer) const {
    return m_sink ? m_sink->Notify(error, default_answer) : default_answer;
  }

 private:
  CQVPNotifyError* m_sink = nullptr;
};

class QV_EXPORT CQVDATATARGET {
 public:
  CQVDATATARGET() = default;
  virtual int ONINIT() { return 1; }
  virtual int ONPROCESSDATA(CQVBUFFER& /*data*/) { return 1; }
  virtual void ONBEGINDATA() {}
  virtual void ONENDDATA() {}

 protected:
  // The implementing object's own class owns its lifetime.
  ~CQVDATATARGET() = default;
};

// A failure of the socket under a protocol: the WinSock error code.
class QV_EXPORT CQVSocketError : public CQVError {
 public:
  explicit CQVSocketError(int32_t winsock_error) : CQVError(0), m_winsockError(winsock_error) {}
  int32_t GetWinsockError() const { return m_winsockError; }

 private:
  int32_t m_winsockError;
};

// A protocol failure: one of the protocol codes 1000 to 1015, and the socket error if any.
class QV_EXPORT CQVProtocolError : public CQVSocketError {
 public:
  CQVProtocolError(int32_t protocol_code, int32_t winsock_error)
      : CQVSocketError(winsock_error), m_protocolCode(protocol_code) {}
  int32_t GetProtocolCode() const { return m_protocolCode; }

 private:
  int32_t m_protocolCode;
};
