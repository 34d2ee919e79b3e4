// The machine tokens handed to the kernel: the MD5 digests (32 lowercase hex
// digits) of the Ethernet hardware addresses of this machine's network
// interfaces, each address written as 12 uppercase hex digits, ordered by
// that address text (not by digest); duplicates stay. The kernel keeps the
// first as the installation's database token, so the order matters.
//
// Every Ethernet interface that exists counts, whatever their number. A
// machine with none (only wireless or virtual links without an address, or
// no link at all) gets one stable fallback token: the digest of the
// machine id (/etc/machine-id), else of the host name, so the program still
// starts and keeps the same token across starts.
#ifndef MIRABEL_UI_APP_ADAPTER_TOKENS_H_
#define MIRABEL_UI_APP_ADAPTER_TOKENS_H_

#include <string>
#include <vector>

namespace mirabel {

// One interface as the token rule sees it.
struct AdapterAddress {
  bool ethernet = false;    // an Ethernet-type link
  unsigned char bytes[6] = {0, 0, 0, 0, 0, 0};
  int length = 0;           // bytes of hardware address
};

// The digests of |adapters| by the rule above; empty when none qualifies.
// Addresses that are all zero (no hardware address) do not qualify.
std::vector<std::string> AdapterTokens(const std::vector<AdapterAddress>& adapters);

// The interfaces of this machine (getifaddrs, link-level entries).
std::vector<AdapterAddress> ListAdapters();

// The fallback token: MD5 of |machine_id| when not empty, else of
// |host_name|.
std::string FallbackToken(const std::string& machine_id, const std::string& host_name);

// AdapterTokens(ListAdapters()), or the fallback token of this machine when
// that is empty. Appends to |out|.
void GetMacTokens(std::vector<std::string>* out);

}  // namespace mirabel

#endif  // MIRABEL_UI_APP_ADAPTER_TOKENS_H_
