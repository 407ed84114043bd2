// The RPC library's binding, and the file names both bindings read.
#include "qvdbbinding.h"

#include <win/kernel.h>
#include <win/module.h>

#include <cstring>
#include <string>

#include "qvdbbinding_internal.h"
#include "qvdbxdr.h"

namespace qvdb::binding {

namespace {

HINSTANCE g_module = nullptr;
std::string g_override[2];
bool g_overridden[2] = {};

int g_rpcUses = 0;
HINSTANCE g_rpc = nullptr;
RpcEntries g_entries{};
qvdb::XdrCalls g_xdr{};

}  // namespace

void SetModule(HINSTANCE module) { g_module = module; }

void SetLibraryFile(UINT id, const char* file) {
  if (id != kWinSockString && id != kRpcString) return;
  const int i = id == kWinSockString ? 0 : 1;
  g_overridden[i] = file != nullptr;
  g_override[i] = file ? file : "";
}

HINSTANCE LoadByString(UINT id) {
  char name[80] = {};
  const int i = id == kWinSockString ? 0 : 1;
  if (g_overridden[i]) {
    std::strncpy(name, g_override[i].c_str(), sizeof name - 1);
  } else if (LoadString(g_module, id, name, sizeof name) <= 0) {
    return nullptr;
  }
  HINSTANCE module = LoadLibrary(name);
  return reinterpret_cast<uintptr_t>(module) <= 32 ? nullptr : module;
}

int BindRpc() {
  if (g_rpcUses > 0) {
    ++g_rpcUses;
    return 0;
  }
  HINSTANCE module = LoadByString(kRpcString);
  if (!module) return -1;
  void* found[sockrpc::kEntryCount];
  for (int i = 0; i < sockrpc::kEntryCount; ++i) {
    found[i] = reinterpret_cast<void*>(GetProcAddress(module, sockrpc::kEntryNames[i]));
    // Every call of the engine goes through these: a library without one of them is not used.
    if (!found[i]) {
      FreeLibrary(module);
      return -1;
    }
  }
  static_assert(sizeof(RpcEntries) == sizeof found);
  std::memcpy(&g_entries, found, sizeof found);
  g_rpc = module;
  g_rpcUses = 1;
  // The callable instances of the XDR routines: from now on they call the bound library.
  g_xdr = qvdb::XdrCalls{g_entries.xdr_u_int, g_entries.xdr_int, g_entries.xdr_long, g_entries.xdr_u_long,
                         g_entries.xdr_string, g_entries.xdr_array, g_entries.xdr_vector,
                         reinterpret_cast<xdrproc_t>(g_entries.xdr_char),
                         reinterpret_cast<xdrproc_t>(g_entries.xdr_u_char)};
  qvdb::UseXdrCalls(&g_xdr);
  return 0;
}

void ReleaseRpc() {
  if (g_rpcUses == 0) return;
  if (--g_rpcUses != 0) return;
  qvdb::UseXdrCalls(nullptr);
  g_entries = RpcEntries{};
  FreeLibrary(g_rpc);
  g_rpc = nullptr;
}

int RpcUses() { return g_rpcUses; }

const RpcEntries* Rpc() { return g_rpcUses > 0 ? &g_entries : nullptr; }

}  // namespace qvdb::binding
