// The engine's ONC RPC service: program 0x20000010 version 1 on a TCP and a UDP socket that the
// engine makes and binds itself (127.0.0.1 unless the caller names another address), dispatching
// procedures 1..42 to the local entries.
//
// A remote session belongs to the TCP connection that opened it: a request for a session that
// connection did not open (another connection's, a local one, the metadata session) is answered at
// once with status 1, as is a request the engine gives no reply for. Over UDP only the null
// procedure is served; other calls get an authentication error.
#pragma once

#include <win/types.h>

#include <cstdint>

#include "qvdbrecords.h"

// Settings (environment, read at start): QVDB_RPC_ALLOW, a comma-separated list of IPv4 peers the
// service answers besides 127.0.0.1 (others get an authentication error); the host program's
// QVDB_RPC_LISTEN names the address to listen on instead of 127.0.0.1.
//
// Starts the service on `address` (nullptr: "127.0.0.1") and `port` (0: any free port), announced
// to the host's port mapper when `announce` is non-zero → 1 started, 0 failed (nothing is left
// open; an announcement the port mapper refuses fails the start). A second start while running
// gives 1 and changes nothing. The layer's loop serves the calls while the program dispatches
// its messages; a program without a message loop calls QVDB_RPCSERVICEPUMP.
QV_CAPI int32_t QVDB_RPCSERVICESTART(const char* address, uint16_t port, int32_t announce);
// The TCP and UDP ports the running service listens on (0 when stopped).
QV_CAPI uint16_t QVDB_RPCSERVICEPORT(int32_t udp);
// Serves the calls waiting on the service's sockets, waiting at most `timeoutMs` for the first.
QV_CAPI int32_t QVDB_RPCSERVICEPUMP(int32_t timeoutMs);
// Unregisters the program and closes both transports.
QV_CAPI void QVDB_RPCSERVICESTOP();

// The answer to one decoded call of procedure 1..42 arriving on `connection` (a socket): the
// engine's reply, or nullptr when the session is not that connection's or the engine gives none.
QV_EXPORT QVDB_REPLY* QvdbRpcAnswer(unsigned procedure, void* request, int connection);
