#include "shell/core/csp.hpp"

#include <cctype>
#include <regex>

namespace pennova::shell {

namespace {

const std::regex& origin_pattern() {
  // scheme://host[:port], optionally with a trailing slash; nothing else.
  static const std::regex pattern(R"(^(https?)://([A-Za-z0-9.-]+|\[::1\])(:[0-9]{1,5})?/?$)");
  return pattern;
}

bool is_loopback_host(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

}  // namespace

std::string service_connect_origin(const ConnectSources& sources) {
  std::smatch m;
  if (!std::regex_match(sources.service_origin, m, origin_pattern())) return kDefaultServiceOrigin;
  std::string scheme = m[1].str();
  std::string host = m[2].str();
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool loopback = is_loopback_host(host);
  // The interface replaces a loopback origin by the default one unless the build allows loopback.
  if (loopback && !sources.allow_loopback) return kDefaultServiceOrigin;
  if (scheme == "http" && !loopback) return kDefaultServiceOrigin;
  return scheme + "://" + host + m[3].str();
}

std::string content_security_policy(const std::vector<std::string>& inline_script_hashes,
                                    const std::string& extra_frame_source, const ConnectSources& connect) {
  std::string script_src = "script-src 'self' 'wasm-unsafe-eval'";
  for (const auto& h : inline_script_hashes) script_src += " " + h;
  std::string connect_src = "connect-src 'self' asset: " + service_connect_origin(connect);
  // Run and test builds may point the interface at a service on any loopback port.
  if (connect.allow_loopback) connect_src += " http://127.0.0.1:* http://localhost:* http://[::1]:*";
  return "default-src 'self'; " + script_src +
         "; style-src 'self' 'unsafe-inline'"
         "; img-src 'self' asset: data: blob: https:"
         "; media-src 'self' asset: blob: https:"
         "; font-src 'self' data:"
         "; " +
         connect_src +
         // Frames are the video embeds only (the player's privacy-enhanced host).
         "; frame-src " + kVideoEmbedOrigin + (extra_frame_source.empty() ? "" : " " + extra_frame_source) +
         "; worker-src 'self' blob:"
         "; object-src 'none'; base-uri 'self'; form-action 'none'";
}

}  // namespace pennova::shell
