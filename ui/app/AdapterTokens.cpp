/*
 * Turns this machine's link-level interfaces into MD5 tokens. ListAdapters copies the AF_PACKET
 * entries of getifaddrs into AdapterAddress values, AdapterTokens filters, formats, sorts and
 * hashes them, and GetMacTokens chains the two, falling back to one digest of the machine id or
 * host name when nothing qualifies.
 */
#include "ui/app/AdapterTokens.h"

#include <ifaddrs.h>
#include <linux/if_arp.h>
#include <linux/if_packet.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "kernel/utils/StringUtils.h"

namespace mirabel {

std::vector<std::string> AdapterTokens(const std::vector<AdapterAddress>& adapters) {
  std::vector<std::string> texts;
  for (const AdapterAddress& adapter : adapters) {
    if (!adapter.ethernet || adapter.length < 6) continue;
    bool all_zero = true;
    // Checks all six bytes, so a short copied address still has zeroed tail bytes from the
    // default.
    for (unsigned char b : adapter.bytes) all_zero = all_zero && b == 0;
    if (all_zero) continue;
    // Twelve hex digits plus the terminating null.
    char text[13];
    snprintf(text, sizeof(text), "%02X%02X%02X%02X%02X%02X", adapter.bytes[0], adapter.bytes[1],
             adapter.bytes[2], adapter.bytes[3], adapter.bytes[4], adapter.bytes[5]);
    texts.push_back(text);
  }
  // Sorting the address texts before hashing puts the tokens in address order, not digest order;
  // duplicates stay.
  std::sort(texts.begin(), texts.end());
  std::vector<std::string> tokens;
  for (const std::string& text : texts) {
    std::string digest;
    qn::Md5Hex(text, &digest);
    tokens.push_back(digest);
  }
  return tokens;
}

std::vector<AdapterAddress> ListAdapters() {
  std::vector<AdapterAddress> adapters;
  struct ifaddrs* list = nullptr;
  // On failure the list is empty, so GetMacTokens uses the fallback token.
  if (getifaddrs(&list) != 0) return adapters;
  for (struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* link = reinterpret_cast<const struct sockaddr_ll*>(entry->ifa_addr);
    AdapterAddress adapter;
    adapter.ethernet = link->sll_hatype == ARPHRD_ETHER;
    // Caps the copy at the six bytes of the array; an 8-byte address keeps only its first six.
    adapter.length = std::min<int>(link->sll_halen, 6);
    memcpy(adapter.bytes, link->sll_addr, static_cast<size_t>(adapter.length));
    adapters.push_back(adapter);
  }
  freeifaddrs(list);
  return adapters;
}

std::string FallbackToken(const std::string& machine_id, const std::string& host_name) {
  std::string digest;
  qn::Md5Hex(machine_id.empty() ? host_name : machine_id, &digest);
  return digest;
}

void GetMacTokens(std::vector<std::string>* out) {
  std::vector<std::string> tokens = AdapterTokens(ListAdapters());
  if (tokens.empty()) {
    std::string machine_id;
    std::ifstream file("/etc/machine-id");
    // A missing file leaves machine_id empty, so FallbackToken hashes the host name instead.
    std::getline(file, machine_id);
    char host[256] = {0};
    (void)gethostname(host, sizeof(host) - 1);  // on failure the name stays empty
    tokens.push_back(FallbackToken(machine_id, host));
  }
  // Appends without clearing |out|.
  out->insert(out->end(), tokens.begin(), tokens.end());
}

}  // namespace mirabel
