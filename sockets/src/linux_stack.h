// The TCP/IP stack's control commands carried out on this Linux machine: interface ioctls,
// the routing and ARP tables under /proc, and the name servers of /etc/resolv.conf. Kept free
// of winsock.h so it can use the system's socket headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvstack {

// Command codes of the stack (32-bit ioctlsocket numbers).
constexpr uint32_t kGetDefaultGateway = 0xC010694D;
constexpr uint32_t kSetDefaultGateway = 0x8010694E;
constexpr uint32_t kSetArpEntry = 0x8022691E;
constexpr uint32_t kGetArpEntry = 0xC022691F;
constexpr uint32_t kDeleteArpEntry = 0x80226920;
constexpr uint32_t kGetInterfaceList = 0xC0066914;
constexpr uint32_t kGetFlags = 0xC0066910;
constexpr uint32_t kSetIpAddr = 0xC020690C;
constexpr uint32_t kGetIpAddr = 0xC020690D;
constexpr uint32_t kGetSubnetMask = 0xC020690E;
constexpr uint32_t kGetBroadcastAddr = 0xC0206917;
constexpr uint32_t kEnablePromisc = 0x80206930;
constexpr uint32_t kAddMulticast = 0xC0206931;
constexpr uint32_t kDeleteMulticast = 0xC0206932;
constexpr uint32_t kGetPhysicalAddr = 0xC0206947;
constexpr uint32_t kGetDomainName = 0xC0206948;
constexpr uint32_t kGetHostName = 0xC0206949;
constexpr uint32_t kGetType = 0xC020694A;
constexpr uint32_t kSerialConnect = 0xC0206950;
constexpr uint32_t kSerialDisconnect = 0xC0206951;
constexpr uint32_t kGetDns = 0xC0206953;

// Request record sizes and the interface list's buffer.
constexpr size_t kGatewayRequestSize = 16;
constexpr size_t kArpRequestSize = 34;
constexpr size_t kInterfaceRequestSize = 32;
constexpr size_t kInterfaceListSize = 256;
constexpr size_t kInterfaceEntrySize = 32;
// The interface list request: length (16 bit) at 0, a pointer to the list buffer at 2.
constexpr size_t kInterfaceListRequestSize = 2 + sizeof(void*);

// True when command is one of the stack's commands above.
bool is_stack_command(uint32_t command);
// Carries out a stack command on its request record. 0 on success, else a WinSock error code
// (10013 when the kernel refuses for lack of privileges).
int run_command(uint32_t command, unsigned char* record);
// The WinSock error code for an errno value.
int winsock_error_of(int error_number);

}  // namespace qvstack
