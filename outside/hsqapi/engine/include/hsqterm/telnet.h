// The telnet stream decoder: splits what a telnet host sends into terminal data and option
// negotiation, and builds the answers of a VT100 client (ECHO and SGA taken from the host,
// TTYPE "VT100" and NAWS with the screen size offered on request, everything else refused).
// Bytes may arrive split at any point; the state between calls is kept in the object.
#pragma once

#include <cstdint>
#include <string>

namespace hsqterm {

class TelnetDecoder {
 public:
  enum : uint8_t {
    kSe = 240, kNop = 241, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kIac = 255,
    kOptEcho = 1, kOptSga = 3, kOptTtype = 24, kOptNaws = 31, kTtypeIs = 0, kTtypeSend = 1,
  };

  TelnetDecoder(int rows, int columns) : rows_(rows), columns_(columns) {}

  // Decodes data: terminal bytes are appended to *terminal, answers for the host to *reply.
  void feed(const char* data, size_t length, std::string* terminal, std::string* reply);

  // The host echoes what is typed (it said WILL ECHO and we agreed).
  bool remote_echo() const { return him_[kOptEcho]; }
  // Typed bytes made ready for the wire: IAC doubled, a lone CR sent as CR NUL.
  static std::string escape_for_wire(const std::string& typed);

 private:
  enum class State { kData, kCr, kIac, kOption, kSub, kSubIac };
  void negotiate(uint8_t verb, uint8_t option, std::string* reply);
  void subnegotiation(std::string* reply);
  void naws(std::string* reply) const;

  int rows_, columns_;
  State state_ = State::kData;
  uint8_t verb_ = 0;
  std::string sub_;
  bool us_[256] = {};   // options we perform
  bool him_[256] = {};  // options the host performs
};

}  // namespace hsqterm
