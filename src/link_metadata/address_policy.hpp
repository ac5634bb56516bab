// Which network addresses a link preview may connect to. Previews are
// fetched without a click (a card fetches when it is drawn), so a note from
// elsewhere must not make this device probe its own network: loopback,
// private, link-local, shared (CGNAT), unique-local, multicast, reserved and
// unspecified addresses are refused, also when written as IPv4-mapped IPv6.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pennova::link_metadata {

// The text every refused address answers with; it names no address, so a
// refusal tells the page nothing about the network.
inline constexpr std::string_view kBlockedAddressText =
    "Link previews of local or private network addresses are not allowed.";

struct AddressPolicy {
  // Test builds only: admit loopback addresses (on `loopback_port` when it is
  // set, else on every port) so the tests' own server can be reached.
  bool allow_loopback = false;
  std::optional<std::uint16_t> loopback_port;
};

enum class AddressClass { Public, Loopback, Blocked };

// Classifies one socket address (AF_INET or AF_INET6); other families are
// blocked.
AddressClass classify_address(const sockaddr* address);

// True when `policy` lets a connection to `address` (with its port) go ahead.
bool address_allowed(const sockaddr* address, const AddressPolicy& policy);

// Reads a host that is an address literal in any spelling the resolver
// accepts for IPv4 ("127.1", "2130706433", "0x7f.0.0.1") or IPv6 (with or
// without brackets); nothing for names. `port` is stored in the result.
struct ParsedAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};
std::optional<ParsedAddress> parse_address_literal(std::string_view host, std::uint16_t port = 0);

// The numeric text of an address (no brackets, no port).
std::string address_text(const sockaddr* address);

}  // namespace pennova::link_metadata
