// Network and operating-system information (NET_).
#include "shell/net.h"

// Interim: no adapter information yet.
void NET_refreshAdapter() {}
// Interim: no system information is read yet.
const char* OS_getVersionText() { return ""; }
// Interim: no system information is read yet.
const char* OS_getName() { return ""; }

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char s_clientId[32];
char s_fixedAddress[32];
int32_t s_fixedRandom = -1;

// The first non-loopback IPv4 address of the host in network order, or 127.0.0.1.
uint32_t hostAddress()
{
    uint32_t found = htonl(INADDR_LOOPBACK);
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        const uint32_t ip = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
        if ((ntohl(ip) >> 24) == 127)
            continue;
        found = ip;
        break;
    }
    freeifaddrs(list);
    return found;
}

} // namespace

const char* NET_getClientId()
{
    if (s_clientId[0])
        return s_clientId;
    uint32_t ip = 0;
    if (!s_fixedAddress[0] || inet_pton(AF_INET, s_fixedAddress, &ip) != 1)
        ip = hostAddress();
    const uint32_t h = ntohl(ip);
    const int random = s_fixedRandom >= 0 ? s_fixedRandom % 1000 : std::rand() % 1000;
    std::snprintf(s_clientId, sizeof s_clientId, "%3.3d%3.3d%3.3d%3.3d_%3.3d", static_cast<int>(h >> 24),
                  static_cast<int>((h >> 16) & 255), static_cast<int>((h >> 8) & 255), static_cast<int>(h & 255), random);
    return s_clientId;
}

void NET_setClientIdForTest(const char* address, int32_t random)
{
    s_clientId[0] = '\0';
    s_fixedAddress[0] = '\0';
    if (address)
        std::snprintf(s_fixedAddress, sizeof s_fixedAddress, "%s", address);
    s_fixedRandom = random;
}
