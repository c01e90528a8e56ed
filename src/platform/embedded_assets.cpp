/*
 * Finds a built interface file by its site path with a binary search over the path-sorted table,
 * inflates its Brotli bytes into a buffer of the recorded size, and picks a content type from the
 * path's ending.
 */
#include "platform/embedded_assets.hpp"

#include <algorithm>
#include <array>
#include <brotli/decode.h>
#include <utility>

namespace fq {

const EmbeddedAsset* EmbeddedAssets::find(std::string_view path) const {
  // lower_bound relies on the table being sorted by path; with an unsorted table, assets that are
  // present could be missed.
  auto it = std::lower_bound(table_.begin(), table_.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == table_.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> EmbeddedAssets::decompress(const EmbeddedAsset& asset) {
  // The buffer holds exactly the recorded decompressed size, so a stream that needs more room does
  // not decode successfully.
  std::string out(asset.size, '\0');
  std::size_t decoded = out.size();
  auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded,
                                        reinterpret_cast<uint8_t*>(out.data()));
  // The size check also refuses a stream that decodes to fewer bytes than recorded, so a short
  // asset is never returned.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) return std::nullopt;
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
      {".gz", "application/gzip"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
      {".webp", "image/webp"},
  }};
  // Matching is by the path's end and case-sensitive: "/app.js.map" gives application/json,
  // "/A.PNG" falls through to application/octet-stream.
  for (const auto& [ext, type] : types)
    if (path.ends_with(ext)) return type;
  return "application/octet-stream";
}

}  // namespace fq
