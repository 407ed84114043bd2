// The stand-in emulator's file transfers (see transfers.h). While a transfer runs the
// connection carries its bytes only: they are relayed between the socket and the peer program
// (lrzsz for the XMODEM family, gkermit for Kermit) until the program ends.
#include "transfers.h"

#include "asyncterm.h"

#include <platform/dosfile.h>
#include <platform/paths.h>
#include <win/kernel.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace termemu {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The name an XMODEM receive writes under in its temporary folder.
constexpr char kReceivedName[] = "received.bin";

uint16_t word(const char* s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

std::string host_path(const char* name) {
  std::string n = name;
  if (n.find('\\') != std::string::npos || (n.size() > 1 && n[1] == ':')) return platform::dos_to_host(name);
  return n;
}

// Sends all bytes on the non-blocking socket, waiting while it would block.
bool send_all(SOCKET s, const char* data, size_t length) {
  while (length > 0) {
    int n = send(s, data, static_cast<int>(std::min<size_t>(length, 65536)), 0);
    if (n > 0) {
      data += n;
      length -= static_cast<size_t>(n);
    } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
      poll(nullptr, 0, 1);
    } else {
      return false;
    }
  }
  return true;
}

// Runs the program with its input and output joined to the connection; true when it exits 0.
bool relay(SOCKET s, const std::vector<std::string>& argv, const std::string& folder) {
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0) return false;
  if (pipe(from_child) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  if (rc != 0) {
    close(to_child[1]);
    close(from_child[0]);
    return false;
  }
  signal(SIGPIPE, SIG_IGN);
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  fcntl(from_child[0], F_SETFL, fcntl(from_child[0], F_GETFL) | O_NONBLOCK);
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  char buf[16384];
  bool child_out_open = true;
  int status = -1;
  bool exited = false;
  while (Clock::now() < deadline) {
    bool moved = false;
    int n = recv(s, buf, sizeof buf, 0);
    if (n > 0) {
      moved = true;
      for (ssize_t done = 0; done < n;) {
        ssize_t w = write(to_child[1], buf + done, static_cast<size_t>(n - done));
        if (w <= 0) break;
        done += w;
      }
    }
    if (child_out_open) {
      ssize_t r = read(from_child[0], buf, sizeof buf);
      if (r > 0) {
        moved = true;
        if (!send_all(s, buf, static_cast<size_t>(r))) break;
      } else if (r == 0) {
        child_out_open = false;
      }
    }
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    if (exited && !child_out_open) break;
    if (!moved) {
      pollfd p = {from_child[0], POLLIN, 0};
      poll(&p, child_out_open ? 1 : 0, 2);
    }
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(to_child[1]);
  close(from_child[0]);
  on = 0;
  ioctlsocket(s, FIONBIO, &on);
  return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every regular file under folder, by its path relative to folder, in name order.
std::vector<std::string> files_under(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) found.push_back(fs::relative(it->path(), folder, ec).string());
  std::sort(found.begin(), found.end());
  return found;
}

std::string read_all(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  *ok = static_cast<bool>(in) || in.eof();
  return ss.str();
}

bool write_all(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

// Text files here end their lines in CR LF; gkermit's text mode keeps them with LF ends (and
// puts CR LF on the wire itself).
std::string lf_lines(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

std::string crlf_lines(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A receive into a fresh folder, whose one file then becomes the local file. The programs write
// only there: lrzsz refuses absolute names (and names with "..") for what it receives, so an
// XMODEM receive, which names its file itself, gives a name relative to that folder. The file
// takes the local file's place whole: renamed there, or (on another file system, or when its
// line ends become CR LF) written through a file without a name that is renamed over it, so a
// failed or killed receive leaves the local file as it was and nothing beside it.
bool receive_into(SOCKET s, const std::vector<std::string>& argv, const std::string& local, bool crlf = false) {
  std::string templ = (fs::temp_directory_path() / "termemu-rx-XXXXXX").string();
  if (!mkdtemp(templ.data())) return false;
  bool ok = relay(s, argv, templ);
  std::error_code ec;
  if (ok) {
    const std::vector<std::string> files = files_under(templ);
    ok = !files.empty();
    if (ok) {
      const fs::path got = fs::path(templ) / files.front();
      if (!crlf) fs::rename(got, local, ec);
      if (crlf || ec) {
        std::string bytes = read_all(got.string(), &ok);
        ok = ok && platform::write_file_atomically(local, crlf ? crlf_lines(bytes) : bytes);
      }
    }
  }
  fs::remove_all(templ, ec);
  return ok;
}

// Kermit through gkermit on the connection (-X: its standard input and output are the line).
// Options: 7-bit (space parity, so the 8th bit travels prefixed), text or binary, run-length
// encoding (gkermit offers repeat-count compression on every transfer and uses it when the
// other side agrees, so the option asks for what happens anyway), use path (a send names the
// file by its path on the drive; a receive always keeps the bare name, so no name a sender
// chooses reaches outside the receive's folder) and include subdirectories (a send of a folder
// sends every file under it, by its path relative to the folder).
bool kermit_transfer(SOCKET s, const char* block, const std::string& local, bool receive) {
  const bool seven_bit = word(block, 2558) != 0, text = word(block, 2560) != 0;
  const bool subdirectories = word(block, 2564) != 0, use_path = word(block, 2566) != 0;
  std::vector<std::string> argv = {"gkermit", "-q", "-X", text ? "-T" : "-i"};
  if (seven_bit) argv.insert(argv.end(), {"-p", "s"});
  if (receive) {
    argv.insert(argv.end(), {"-w", "-r"});
    return receive_into(s, argv, local, text);
  }
  std::error_code ec;
  const fs::path path(local);
  if (fs::is_directory(path, ec)) {
    if (!subdirectories) return false;
    const std::vector<std::string> files = files_under(path);
    if (files.empty()) return false;
    argv.push_back("-P");
    argv.push_back("-s");
    argv.insert(argv.end(), files.begin(), files.end());
    if (!text) return relay(s, argv, path.string());
    // Text: LF copies of the files under the same relative names, sent from a folder of copies.
    std::string templ = (fs::temp_directory_path() / "termemu-tx-XXXXXX").string();
    if (!mkdtemp(templ.data())) return false;
    bool ok = true;
    for (const std::string& f : files) {
      fs::create_directories((fs::path(templ) / f).parent_path(), ec);
      bool read_ok = false;
      const std::string bytes = read_all((path / f).string(), &read_ok);
      ok = ok && read_ok && write_all((fs::path(templ) / f).string(), lf_lines(bytes));
    }
    ok = ok && relay(s, argv, templ);
    fs::remove_all(templ, ec);
    return ok;
  }
  // One file: sent by its bare name, or with use path by its path on the drive.
  const std::string name = path.filename().string();
  std::string as_name = name;
  if (use_path) {
    argv.push_back("-P");
    // The drive tree's root holds one folder per drive letter: the path below that folder.
    fs::path drive = fs::path(platform::dos_to_host("C:\\")).lexically_normal();
    if (drive.filename().empty()) drive = drive.parent_path();
    const fs::path rel = fs::relative(path, drive.parent_path(), ec);
    if (!ec && !rel.empty() && *rel.begin() != "..") {
      fs::path below;
      for (auto it = std::next(rel.begin()); it != rel.end(); ++it) below /= *it;
      if (!below.empty()) as_name = below.string();
    }
  }
  argv.insert(argv.end(), {"-a", as_name, "-s", name});
  if (!text) return relay(s, argv, path.parent_path().string());
  std::string templ = (fs::temp_directory_path() / "termemu-tx-XXXXXX").string();
  if (!mkdtemp(templ.data())) return false;
  bool ok = false;
  const std::string bytes = read_all(local, &ok);
  ok = ok && write_all((fs::path(templ) / name).string(), lf_lines(bytes)) && relay(s, argv, templ);
  fs::remove_all(templ, ec);
  return ok;
}

bool ascii_send(SOCKET s, const std::string& local, bool strip_lf) {
  std::ifstream in(local, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  if (strip_lf) text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  bool ok = send_all(s, text.data(), text.size());
  on = 0;
  ioctlsocket(s, FIONBIO, &on);
  return ok;
}

// Takes what comes until the line has been quiet for the time-out (seconds, 2 when unset).
bool ascii_receive(SOCKET s, const std::string& local, uint32_t timeout) {
  std::ofstream out(local, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  const auto quiet = std::chrono::seconds(timeout ? timeout : 2);
  auto last = Clock::now();
  char buf[8192];
  while (Clock::now() - last < quiet) {
    int n = recv(s, buf, sizeof buf, 0);
    if (n > 0) {
      out.write(buf, n);
      last = Clock::now();
    } else if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
      break;
    } else {
      poll(nullptr, 0, 5);
    }
  }
  on = 0;
  ioctlsocket(s, FIONBIO, &on);
  return static_cast<bool>(out);
}

}  // namespace

bool run_transfer(SOCKET s, const char* st, bool receive) {
  const uint16_t protocol = word(st, ATAPI_AFT_PROTOCOL);
  static const size_t kBlocks[] = {ATAPI_AFT_ASCII, 0, ATAPI_AFT_KERMIT, ATAPI_AFT_XMODEM,
                                   ATAPI_AFT_XMODEM1K, ATAPI_AFT_YMODEM, ATAPI_AFT_ZMODEM};
  if (protocol > ATAPI_PROTO_ZMODEM || protocol == 1) return false;
  const char* block = st + kBlocks[protocol];
  const std::string local = host_path(receive ? block + ATAPI_AFT_RECEIVE_NAME : block);
  if (local.empty()) return false;
  switch (protocol) {
    case ATAPI_PROTO_ASCII: {
      uint32_t timeout = word(block, 2558) | (static_cast<uint32_t>(word(block, 2560)) << 16);
      return receive ? ascii_receive(s, local, timeout) : ascii_send(s, local, word(block, 2564) != 0);
    }
    case ATAPI_PROTO_KERMIT:
      return kermit_transfer(s, block, local, receive);
    case ATAPI_PROTO_ZMODEM:
      if (receive) return receive_into(s, {"rz", "-y"}, local);
      return relay(s, {"sz", local}, {});
    case ATAPI_PROTO_YMODEM:
      if (receive) return receive_into(s, {"rb", "-y"}, local);
      return relay(s, {"sb", local}, {});
    // XMODEM carries no length: the last block arrives padded to its size (128 or 1024 bytes)
    // with the sender's fill, which cannot be told from data that ends the same way, so the
    // received file keeps it, as every XMODEM receiver does.
    case ATAPI_PROTO_XMODEM:
      if (receive && word(block, 2558)) return receive_into(s, {"rx", "-b", kReceivedName}, local);  // checksum
      if (receive) return receive_into(s, {"rx", "-b", "-c", kReceivedName}, local);
      return relay(s, {"sx", local}, {});
    case ATAPI_PROTO_XMODEM1K:
      if (receive) return receive_into(s, {"rx", "-b", "-c", kReceivedName}, local);
      return relay(s, {"sx", "-k", local}, {});
  }
  return false;
}

}  // namespace termemu
