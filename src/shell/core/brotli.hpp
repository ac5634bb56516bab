// Brotli in one call each way; header-only so that the build's asset packer
// and the host share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <brotli/decode.h>
#include <brotli/encode.h>

namespace pennova::shell {

// `raw_size` must be the exact original size. A longer result does not fit the buffer and a
// shorter one fails the `decoded` comparison, so both give nothing.
inline std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t raw_size) {
  std::string out(raw_size, '\0');
  std::size_t decoded = raw_size;
  const auto result = BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const uint8_t*>(compressed.data()),
                                              &decoded, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != raw_size) return std::nullopt;
  return out;
}

inline std::string brotli_compress(std::string_view raw, int quality = 9) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  // The bound is 0 when it would overflow size_t.
  if (size == 0) size = raw.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const uint8_t*>(raw.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    // An empty result means failure: even empty input compresses to at least one byte.
    return {};
  }
  // `size` went in as the capacity and came back as the bytes written.
  out.resize(size);
  return out;
}

}  // namespace pennova::shell
