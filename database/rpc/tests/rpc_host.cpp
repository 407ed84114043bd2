// A remote engine for the RPC tests: starts the service on 127.0.0.1 (any port, or argv[1]) with
// the data directory of QVDB_DATA, prints "port TCP UDP" on its output and serves calls until its
// input closes.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "qvdbserver.h"
#include "qvdbservice.h"

int main(int argc, char** argv) {
  const uint16_t port = argc > 1 ? uint16_t(std::atoi(argv[1])) : 0;
  if (!QVDB_RPCSERVICESTART(std::getenv("QVDB_RPC_LISTEN"), port)) {
    std::printf("failed\n");
    return 1;
  }
  std::printf("port %u %u\n", QVDB_RPCSERVICEPORT(0), QVDB_RPCSERVICEPORT(1));
  std::fflush(stdout);
  for (;;) {
    pollfd in{0, POLLIN, 0};
    if (poll(&in, 1, 0) > 0) break;  // input closed (or written to): stop
    QVDB_RPCSERVICEPUMP(50);
  }
  QVDB_RPCSERVICESTOP();
  return 0;
}
