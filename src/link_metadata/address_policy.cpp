/*
 * Decides whether a socket address may be connected to, and converts between addresses and their
 * text. address_allowed classifies the address first and consults the policy only for loopback.
 * IPv4 is looked up in a range table; IPv6 goes through prefix tests, and the forms that carry an
 * IPv4 address are sent to that same table, so both spellings get one answer. Parsing a literal
 * judges nothing: its result still has to go through address_allowed.
 */
#include "link_metadata/address_policy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstring>

namespace pennova::link_metadata {

namespace {

// The base is in host byte order and must have no bits set below the prefix, or the masked
// comparison can never match.
struct V4Range {
  std::uint32_t base;
  int prefix;
  AddressClass cls;
};

// Puts the first part in the top byte: ip4(10, 0, 0, 0) is 0x0a000000.
constexpr std::uint32_t ip4(unsigned a, unsigned b, unsigned c, unsigned d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

// Ranges that are not the public internet.
constexpr std::array<V4Range, 16> kV4Ranges{{
    {ip4(127, 0, 0, 0), 8, AddressClass::Loopback},
    {ip4(0, 0, 0, 0), 8, AddressClass::Blocked},        // "this network", unspecified
    {ip4(10, 0, 0, 0), 8, AddressClass::Blocked},       // private
    {ip4(100, 64, 0, 0), 10, AddressClass::Blocked},    // shared address space (CGNAT)
    {ip4(169, 254, 0, 0), 16, AddressClass::Blocked},   // link-local, cloud metadata
    {ip4(172, 16, 0, 0), 12, AddressClass::Blocked},    // private
    {ip4(192, 0, 0, 0), 24, AddressClass::Blocked},     // protocol assignments
    {ip4(192, 0, 2, 0), 24, AddressClass::Blocked},     // documentation
    {ip4(192, 88, 99, 0), 24, AddressClass::Blocked},   // 6to4 relay
    {ip4(192, 168, 0, 0), 16, AddressClass::Blocked},   // private
    {ip4(198, 18, 0, 0), 15, AddressClass::Blocked},    // benchmarking
    {ip4(198, 51, 100, 0), 24, AddressClass::Blocked},  // documentation
    {ip4(203, 0, 113, 0), 24, AddressClass::Blocked},   // documentation
    {ip4(224, 0, 0, 0), 4, AddressClass::Blocked},      // multicast
    {ip4(240, 0, 0, 0), 4, AddressClass::Blocked},      // reserved, broadcast
    {ip4(255, 255, 255, 255), 32, AddressClass::Blocked},
}};

AddressClass classify_v4(std::uint32_t host_order) {
  for (const auto& r : kV4Ranges) {
    const std::uint32_t mask = r.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - r.prefix);
    if ((host_order & mask) == r.base) return r.cls;
  }
  return AddressClass::Public;
}

// Reads four bytes in network order into the host-order number the table uses, whatever the
// machine's byte order.
std::uint32_t v4_of(const unsigned char* b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

AddressClass classify_v6(const in6_addr& a) {
  const unsigned char* b = a.s6_addr;
  static const unsigned char kZero[16] = {};
  if (std::memcmp(b, kZero, 15) == 0) {
    if (b[15] == 1) return AddressClass::Loopback;  // ::1
    if (b[15] == 0) return AddressClass::Blocked;   // ::
  }
  // IPv4-mapped (::ffff:a.b.c.d) and the deprecated IPv4-compatible form
  // (::a.b.c.d) reach the IPv4 address inside.
  const bool mapped = std::memcmp(b, kZero, 10) == 0 && b[10] == 0xff && b[11] == 0xff;
  const bool compatible = std::memcmp(b, kZero, 12) == 0;
  if (mapped || compatible) return classify_v4(v4_of(b + 12));
  // NAT64 (64:ff9b::/96) carries an IPv4 address too.
  static const unsigned char kNat64[12] = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::memcmp(b, kNat64, 12) == 0) return classify_v4(v4_of(b + 12));
  if ((b[0] & 0xfe) == 0xfc) return AddressClass::Blocked;                  // fc00::/7 unique-local
  // The mask keeps the top two bits of the second byte, so fe80 to febf match here and fec0 to
  // feff on the next line.
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return AddressClass::Blocked;  // fe80::/10 link-local
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return AddressClass::Blocked;  // fec0::/10 site-local
  if (b[0] == 0xff) return AddressClass::Blocked;                           // multicast
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return AddressClass::Blocked;  // documentation
  if (b[0] == 0x20 && b[1] == 0x02) return classify_v4(v4_of(b + 2));  // 6to4 embeds an IPv4 address
  if (b[0] == 0x01 && b[1] == 0x00 && std::memcmp(b + 2, kZero, 6) == 0) return AddressClass::Blocked;  // discard
  return AddressClass::Public;
}

// The 0 for other families never reaches the loopback port check, since only IPv4 and IPv6
// addresses can be classed as Loopback.
std::uint16_t port_of(const sockaddr* address) {
  if (address->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  if (address->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  return 0;
}

}  // namespace

AddressClass classify_address(const sockaddr* address) {
  if (!address) return AddressClass::Blocked;
  if (address->sa_family == AF_INET) {
    return classify_v4(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6) return classify_v6(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  return AddressClass::Blocked;
}

bool address_allowed(const sockaddr* address, const AddressPolicy& policy) {
  switch (classify_address(address)) {
    case AddressClass::Public:
      return true;
    case AddressClass::Loopback:
      return policy.allow_loopback && (!policy.loopback_port || *policy.loopback_port == port_of(address));
    case AddressClass::Blocked:
      return false;
  }
  // Reached only by a value outside the enum, which is refused too.
  return false;
}

// Tries IPv4 first, then IPv6; a host name fails both and gives nothing. "127.1" becomes
// 127.0.0.1. The parsers already store addresses in network order, so only the port needs
// converting.
std::optional<ParsedAddress> parse_address_literal(std::string_view host, std::uint16_t port) {
  std::string text(host);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  ParsedAddress out;
  in_addr v4{};
  // inet_aton takes every historical IPv4 spelling (octal, hex, fewer parts,
  // one 32-bit number), as the resolver does.
  if (text.find(':') == std::string::npos && ::inet_aton(text.c_str(), &v4) != 0) {
    auto* sin = reinterpret_cast<sockaddr_in*>(&out.storage);
    sin->sin_family = AF_INET;
    sin->sin_addr = v4;
    sin->sin_port = htons(port);
    out.length = sizeof(sockaddr_in);
    return out;
  }
  in6_addr v6{};
  // inet_pton does not take a zone, so "fe80::1%eth0" is cut to "fe80::1" before it is parsed.
  if (const auto pct = text.find('%'); pct != std::string::npos) text.resize(pct);  // zone id
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_addr = v6;
    sin6->sin6_port = htons(port);
    out.length = sizeof(sockaddr_in6);
    return out;
  }
  return std::nullopt;
}

// The address must not be null. The buffer starts zeroed, so a family other than IPv4 or IPv6
// gives an empty string.
std::string address_text(const sockaddr* address) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, buf, sizeof buf);
  } else if (address->sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

}  // namespace pennova::link_metadata
