#include "hsqterm/telnet.h"

namespace hsqterm {

namespace {
constexpr size_t kSubLimit = 512;  // a longer subnegotiation is dropped, not buffered without end

void verb(std::string* reply, uint8_t v, uint8_t option) {
  reply->push_back(static_cast<char>(TelnetDecoder::kIac));
  reply->push_back(static_cast<char>(v));
  reply->push_back(static_cast<char>(option));
}
}  // namespace

void TelnetDecoder::feed(const char* data, size_t length, std::string* terminal, std::string* reply) {
  for (size_t i = 0; i < length; ++i) {
    if (state_ == State::kData) {
      // Plain text up to the next IAC or carriage return goes to the screen in one piece.
      size_t end = i;
      while (end < length && static_cast<uint8_t>(data[end]) != kIac && data[end] != '\r') ++end;
      if (end > i) {
        terminal->append(data + i, end - i);
        i = end;
        if (i == length) break;
      }
    }
    const uint8_t b = static_cast<uint8_t>(data[i]);
    switch (state_) {
      case State::kCr:
        state_ = State::kData;
        if (b == 0) break;  // CR NUL is a bare carriage return
        [[fallthrough]];
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          terminal->push_back(static_cast<char>(b));
          if (b == '\r') state_ = State::kCr;
        }
        break;
      case State::kIac:
        if (b == kIac) {
          terminal->push_back(static_cast<char>(b));
          state_ = State::kData;
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          sub_.clear();
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // NOP, GA, AYT and the rest carry nothing for the screen
        }
        break;
      case State::kOption:
        negotiate(verb_, b, reply);
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) {
          state_ = State::kSubIac;
        } else if (sub_.size() < kSubLimit) {
          sub_.push_back(static_cast<char>(b));
        }
        break;
      case State::kSubIac:
        if (b == kSe) {
          subnegotiation(reply);
          state_ = State::kData;
        } else {
          if (b == kIac && sub_.size() < kSubLimit) sub_.push_back(static_cast<char>(b));
          state_ = State::kSub;
        }
        break;
    }
  }
}

void TelnetDecoder::negotiate(uint8_t v, uint8_t option, std::string* reply) {
  const bool wanted_by_us = option == kOptTtype || option == kOptNaws || option == kOptSga;
  const bool wanted_from_him = option == kOptEcho || option == kOptSga;
  // Answers only change of state, so two agreeing sides never loop.
  switch (v) {
    case kDo:
      if (wanted_by_us) {
        if (!us_[option]) {
          us_[option] = true;
          verb(reply, kWill, option);
        }
        if (option == kOptNaws) naws(reply);
      } else {
        verb(reply, kWont, option);
      }
      break;
    case kDont:
      if (us_[option]) {
        us_[option] = false;
        verb(reply, kWont, option);
      }
      break;
    case kWill:
      if (wanted_from_him) {
        if (!him_[option]) {
          him_[option] = true;
          verb(reply, kDo, option);
        }
      } else {
        verb(reply, kDont, option);
      }
      break;
    case kWont:
      if (him_[option]) {
        him_[option] = false;
        verb(reply, kDont, option);
      }
      break;
  }
}

void TelnetDecoder::subnegotiation(std::string* reply) {
  if (sub_.size() >= 2 && static_cast<uint8_t>(sub_[0]) == kOptTtype &&
      static_cast<uint8_t>(sub_[1]) == kTtypeSend && us_[kOptTtype]) {
    reply->push_back(static_cast<char>(kIac));
    reply->push_back(static_cast<char>(kSb));
    reply->push_back(static_cast<char>(kOptTtype));
    reply->push_back(static_cast<char>(kTtypeIs));
    reply->append("VT100");
    reply->push_back(static_cast<char>(kIac));
    reply->push_back(static_cast<char>(kSe));
  }
}

void TelnetDecoder::naws(std::string* reply) const {
  reply->push_back(static_cast<char>(kIac));
  reply->push_back(static_cast<char>(kSb));
  reply->push_back(static_cast<char>(kOptNaws));
  for (int v : {columns_, rows_}) {
    for (uint8_t b : {static_cast<uint8_t>((v >> 8) & 0xFF), static_cast<uint8_t>(v & 0xFF)}) {
      reply->push_back(static_cast<char>(b));
      if (b == kIac) reply->push_back(static_cast<char>(b));
    }
  }
  reply->push_back(static_cast<char>(kIac));
  reply->push_back(static_cast<char>(kSe));
}

std::string TelnetDecoder::escape_for_wire(const std::string& typed) {
  std::string out;
  out.reserve(typed.size() + 8);
  for (size_t i = 0; i < typed.size(); ++i) {
    const char c = typed[i];
    out.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) out.push_back(c);
    if (c == '\r' && (i + 1 >= typed.size() || typed[i + 1] != '\n')) out.push_back('\0');
  }
  return out;
}

}  // namespace hsqterm
