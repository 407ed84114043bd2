// The routing header family: the value of the "X-Parhelion-Routing" field in its three kinds
// (Route, Ack, Abort), read from and written to text, turned into and made from slip records,
// and the address-list helpers every part of the library shares.
#pragma once

#include <qvrouting.h>

#include <string>

namespace qvrouting {

// Library-wide constant texts, made when the library starts.
extern const char* const kRouteKeyword;  // "Route"
extern const char* const kAckKeyword;    // "Ack"
extern const char* const kAbortKeyword;  // "Abort"
extern const char* const kFieldName;     // "X-Parhelion-Routing"

// The address-list text QVHEADERS writes for the list ("" for none).
std::string AddressListToText(const AddressNode* list);
// The list QVHEADERS parses from the text; null for null or empty text, when nothing parses,
// or when any address of it could not be parsed.
AddressNode* ParseAddressText(const char* text);
// The asctime text of the present local time without its newline; "" when unavailable.
std::string LocalTimeText();

class CRoutingHeader {
 public:
  CRoutingHeader();
  virtual ~CRoutingHeader();                                                      // 0
  virtual BOOL AssignFrom(const CRoutingHeader* other) = 0;                       // 1
  virtual void Advance();                                                         // 2
  virtual std::string GetSubjectText(const MessageRecord* message, const char* default_text) const;  // 3
  virtual BOOL IsValid() const;                                                   // 4
  virtual int GetKind() const;                                                    // 5
  virtual int32_t GetTimeStamp() const;                                           // 6
  virtual uint32_t GetFlags() const;                                              // 7
  virtual std::string GetHeaderText() const = 0;                                  // 8
  virtual AddressNode* CopyMembers() const;                                       // 9
  virtual int16_t GetPosition() const;                                            // 10
  virtual AddressNode* CopyAddress() const;                                       // 11
  virtual AddressNode* CopyCurrentRecipient() const;                              // 12
  virtual AddressNode* CopyNextRecipient() const;                                 // 13

  // Reads a value of this object's kind; any failure leaves the object not valid.
  BOOL ParseValue(const char* value);

  static CRoutingHeader* FromInfo(const QVSLIPINFO* info);
  static CRoutingHeader* ReadFromMessage(const MessageRecord* message);
  static CRoutingHeader* CreateFrom(int kind, const CRoutingHeader* source);
  static CRoutingHeader* MakeOfKind(int kind);
  static QVSLIPINFO* ToInfo(const CRoutingHeader* header);
  static ParamNode* ToParamNode(const CRoutingHeader* header);

  CRoutingHeader(const CRoutingHeader&) = delete;
  CRoutingHeader& operator=(const CRoutingHeader&) = delete;

 protected:
  // The keyword this object reads ("" for the base).
  virtual const char* ValueKeyword() const { return ""; }
  // Reads the text behind the three leading fields; the kinds differ only here.
  virtual BOOL ParseRest(const char* rest) = 0;
  const AddressNode* MemberAt(int position) const;
  void SetLists(AddressNode* address, AddressNode* members);

 public:
  AddressNode* m_address = nullptr;
  AddressNode* m_members = nullptr;
  int16_t m_position = -1;
  int32_t m_timeStamp = 0;
  uint32_t m_flags = 0;
};

class CRouteHeader : public CRoutingHeader {
 public:
  BOOL AssignFrom(const CRoutingHeader* other) override;
  BOOL IsValid() const override;
  int GetKind() const override { return SLIP_KIND_ROUTE; }
  std::string GetHeaderText() const override;

 protected:
  const char* ValueKeyword() const override { return kRouteKeyword; }
  BOOL ParseRest(const char* rest) override;
};

class CAckHeader : public CRoutingHeader {
 public:
  BOOL AssignFrom(const CRoutingHeader* other) override;
  std::string GetSubjectText(const MessageRecord* message, const char* default_text) const override;
  BOOL IsValid() const override;
  int GetKind() const override { return SLIP_KIND_ACK; }
  std::string GetHeaderText() const override;
  virtual const char* GetKeyword() const { return kAckKeyword; }  // 14

 protected:
  const char* ValueKeyword() const override { return GetKeyword(); }
  BOOL ParseRest(const char* rest) override;
};

class CAbortHeader : public CAckHeader {
 public:
  int GetKind() const override { return SLIP_KIND_ABORT; }
  const char* GetKeyword() const override { return kAbortKeyword; }
};

}  // namespace qvrouting
