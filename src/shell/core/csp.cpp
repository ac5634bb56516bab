#include "shell/core/csp.hpp"

namespace pennova::shell {

std::string content_security_policy(const std::vector<std::string>& inline_script_hashes,
                                    const std::string& extra_frame_source) {
  std::string script_src = "script-src 'self' 'wasm-unsafe-eval'";
  for (const auto& h : inline_script_hashes) script_src += " " + h;
  return "default-src 'self'; " + script_src +
         "; style-src 'self' 'unsafe-inline'"
         "; img-src 'self' asset: data: blob: https:"
         "; media-src 'self' asset: blob: https:"
         "; font-src 'self' data:"
         "; connect-src 'self' asset: https: http://127.0.0.1:* http://localhost:*"
         // Frames are the video embeds only (the player's privacy-enhanced host).
         "; frame-src " +
         kVideoEmbedOrigin + (extra_frame_source.empty() ? "" : " " + extra_frame_source) +
         "; worker-src 'self' blob:"
         "; object-src 'none'; base-uri 'self'; form-action 'none'";
}

}  // namespace pennova::shell
