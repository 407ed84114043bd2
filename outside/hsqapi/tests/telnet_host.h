// A telnet-like host on 127.0.0.1 for the tests of telnet sessions: it negotiates (DO TTYPE,
// DO NAWS, WILL ECHO, WILL SGA, TTYPE SEND) unless quiet, asks for a login and a password, then
// clears the screen, writes a coloured status line at row 3 column 5 and answers commands.
#pragma once

#include <platform/loopback_listener.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>

namespace hsqapi_test {

constexpr unsigned char IAC = 255, DO = 253, WILL = 251, SB = 250, SE = 240;

// The host: negotiates (DO TTYPE, DO NAWS, WILL ECHO, WILL SGA, TTYPE SEND) unless quiet, asks
// for a login and a password, then clears the screen, writes a coloured status line at row 3
// column 5 and answers commands: "say TEXT" writes TEXT, "exit" says bye and closes.
class Host {
 public:
  explicit Host(bool negotiate) : negotiate_(negotiate) {
    uint16_t port = 0;
    listener_ = platform::testing::listen_on_loopback(1, &port, true);
    port_ = port;
    thread_ = std::thread([this] { serve(); });
  }
  ~Host() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    {
      std::lock_guard<std::mutex> l(mu_);
      if (conn_ >= 0) shutdown(conn_, SHUT_RDWR);
    }
    thread_.join();
    if (conn_ >= 0) close(conn_);
  }
  int port() const { return port_; }
  std::string negotiation() {
    std::lock_guard<std::mutex> l(mu_);
    return negotiation_;
  }
  std::string lines() {
    std::lock_guard<std::mutex> l(mu_);
    return lines_;
  }

 private:
  void say(const std::string& s) { (void)!write(conn_, s.data(), s.size()); }
  // One line typed by the client (telnet commands taken out and kept); false at the end.
  bool read_line(std::string* line, bool echo) {
    line->clear();
    unsigned char c;
    while (read(conn_, &c, 1) == 1) {
      if (c == IAC) {
        unsigned char cmd[2];
        if (read(conn_, cmd, 1) != 1) return false;
        std::string seq{static_cast<char>(IAC), static_cast<char>(cmd[0])};
        if (cmd[0] == SB) {
          unsigned char prev = 0;
          while (read(conn_, &c, 1) == 1) {
            seq.push_back(static_cast<char>(c));
            if (prev == IAC && c == SE) break;
            prev = c;
          }
        } else if (cmd[0] >= WILL) {
          if (read(conn_, cmd + 1, 1) != 1) return false;
          seq.push_back(static_cast<char>(cmd[1]));
        }
        std::lock_guard<std::mutex> l(mu_);
        negotiation_ += seq;
        continue;
      }
      if (c == 0) continue;  // CR NUL
      if (c == '\r' || c == '\n') {
        if (c == '\r') {
          if (echo) say("\r\n");
          std::lock_guard<std::mutex> l(mu_);
          lines_ += *line + "\n";
          return true;
        }
        continue;
      }
      line->push_back(static_cast<char>(c));
      if (echo) say(std::string(1, static_cast<char>(c)));
    }
    return false;
  }
  void serve() {
    int conn = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    {
      std::lock_guard<std::mutex> l(mu_);
      conn_ = conn;
    }
    if (conn_ < 0) return;
    if (negotiate_)
      say(std::string{static_cast<char>(IAC), static_cast<char>(DO), 24, static_cast<char>(IAC), static_cast<char>(DO),
                      31, static_cast<char>(IAC), static_cast<char>(WILL), 1, static_cast<char>(IAC),
                      static_cast<char>(WILL), 3, static_cast<char>(IAC), static_cast<char>(SB), 24, 1,
                      static_cast<char>(IAC), static_cast<char>(SE)});
    say("\x1b[2J\x1b[H\x1b[1;32mWelcome to the test host\x1b[0m\r\nlogin: ");
    std::string line;
    if (!read_line(&line, negotiate_)) return;
    say("Password: ");
    if (!read_line(&line, false)) return;
    say("\x1b[2J\x1b[3;5H\x1b[33;41m READY \x1b[0m\x1b[4;1H\x1b[36m$ \x1b[0m");
    while (read_line(&line, negotiate_)) {
      if (line.rfind("say ", 0) == 0) {
        say(line.substr(4) + "\r\n$ ");
      } else if (line == "show") {
        say("first line\r\n\x1b[1msecond\x1b[0m line\r\n$ ");
      } else if (line == "exit") {
        say("bye\r\n");
        shutdown(conn_, SHUT_RDWR);
        return;
      } else {
        say("$ ");
      }
    }
  }
  bool negotiate_;
  int listener_ = -1, conn_ = -1, port_ = 0;
  std::mutex mu_;
  std::string negotiation_, lines_;
  std::thread thread_;
};

}  // namespace hsqapi_test
