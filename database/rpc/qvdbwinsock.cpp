// The WinSock binding: its start with the checks of version and sockets, and host resolution.
// This file sees the layer's winsock.h and no system socket header.
#include <winsock.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <cstdio>
#include <cstring>

#include "qvdbwinsock.h"
#include "qvdbbinding_internal.h"

namespace qvdb::binding {

namespace {

constexpr char kCaption[] = "Windows Sockets Error";
constexpr int kMinimumSockets = 6;

int g_uses = 0;
HINSTANCE g_winsock = nullptr;
// Filled by BindWinSock and cleared by Unload, so no pointer here outlives the loaded module.
struct {
  decltype(&::WSAStartup) startup;
  decltype(&::WSACleanup) cleanup;
  decltype(&::WSAGetLastError) lastError;
  decltype(&::gethostbyname) byName;
  decltype(&::gethostbyaddr) byAddress;
  decltype(&::gethostname) hostName;
  decltype(&::closesocket) close;
  decltype(&::inet_addr) address;
} g_ws{};

// Looks up one entry and stores it in its typed cell, deducing F from the cell; a missing name
// leaves the cell null and gives false.
template <typename F>
bool Find(HINSTANCE module, const char* name, F& cell) {
  cell = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return cell != nullptr;
}

void Show(const char* text) { MessageBox(nullptr, text, kCaption, MB_OK); }

void Unload() {
  FreeLibrary(g_winsock);
  g_winsock = nullptr;
  g_ws = {};
}

}  // namespace

int BindWinSock() {
  if (g_uses > 0) {
    ++g_uses;
    return 0;
  }
  g_winsock = LoadByString(kWinSockString);
  if (!g_winsock) return -1;
  // The single & runs all the lookups even after one fails; Unload then clears whatever was found.
  const bool all = Find(g_winsock, "WSAStartup", g_ws.startup) & Find(g_winsock, "WSACleanup", g_ws.cleanup) &
                   Find(g_winsock, "WSAGetLastError", g_ws.lastError) &
                   Find(g_winsock, "gethostbyname", g_ws.byName) & Find(g_winsock, "gethostbyaddr", g_ws.byAddress) &
                   Find(g_winsock, "gethostname", g_ws.hostName) & Find(g_winsock, "closesocket", g_ws.close) &
                   Find(g_winsock, "inet_addr", g_ws.address);
  if (!all) {
    Unload();
    return -1;
  }
  WSADATA data{};
  // A failed WSAStartup must not be paired with WSACleanup, so this path only unloads.
  const int started = g_ws.startup(MAKEWORD(1, 1), &data);
  if (started != 0) {
    Show("windsock.dll not responding");
    Unload();
    return started;
  }
  char text[128];
  // The low byte is the major version: 0x0101 reads as 1.1 and passes, 0x0001 reads as 1.0 and is
  // refused.
  const int major = LOBYTE(data.wVersion), minor = HIBYTE(data.wVersion);
  if (major == 0 || (major == 1 && minor == 0)) {
    std::snprintf(text, sizeof text, "Windows Sockets version %d.%d not supported by windsock.dll", major, minor);
    Show(text);
    // WSAStartup has succeeded by now, so its cleanup is due, and before Unload, which nulls the
    // pointer it is called through.
    g_ws.cleanup();
    Unload();
    return -1;
  }
  if (data.iMaxSockets < kMinimumSockets) {
    std::snprintf(text, sizeof text, "This application requires a minimum of %d supported sockets", kMinimumSockets);
    Show(text);
    g_ws.cleanup();
    Unload();
    return -1;
  }
  // Counted only after every check has passed; until then the count stays 0 and Resolve refuses to
  // run.
  g_uses = 1;
  return 0;
}

// Only the last release cleans up: one WSAStartup was made for all the binds.
void ReleaseWinSock() {
  if (g_uses == 0) return;
  if (--g_uses != 0) return;
  g_ws.cleanup();
  Unload();
}

int WinSockUses() { return g_uses; }

// Null arguments or an unbound WinSock give false without a message box; `*address` is written
// only on success.
bool Resolve(const char* host, uint32_t* address) {
  if (!host || !address || g_uses == 0) return false;
  unsigned long dotted = g_ws.address(host);
  if (dotted != INADDR_NONE) {
    *address = uint32_t(dotted);
    return true;
  }
  const hostent* entry = g_ws.byName(host);
  // The length must be 4 because exactly four bytes are copied below; a null first list entry
  // means the host has no address.
  if (!entry || !entry->h_addr_list || !entry->h_addr_list[0] || entry->h_length != 4) {
    char text[512];
    std::snprintf(text, sizeof text, "Windows Sockets error %d: Hostname: %s couldn't be resolved", g_ws.lastError(),
                  host);
    Show(text);
    return false;
  }
  // Copied out because WinSock owns the hostent and may reuse it on a later call; the bytes stay
  // in network order.
  std::memcpy(address, entry->h_addr_list[0], 4);
  return true;
}

}  // namespace qvdb::binding
