#pragma once
// The built interface, stored Brotli-compressed in the executable. The table is
// generated at build time from the dist folder (see cmake/EmbedAssets.cmake).
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fq {

struct EmbeddedAsset {
  std::string_view path;          // absolute from the site root: "/index.html"
  std::string_view content_type;  // by extension
  std::span<const unsigned char> compressed;
  std::size_t size;               // decompressed size
};

class EmbeddedAssets {
 public:
  EmbeddedAssets(std::span<const EmbeddedAsset> table, std::vector<std::string> script_hashes)
      : table_(table), script_hashes_(std::move(script_hashes)) {}

  const EmbeddedAsset* find(std::string_view path) const;
  // Decompressed bytes of an asset, or nullopt when it does not decode.
  static std::optional<std::string> decompress(const EmbeddedAsset& asset);
  // One "'sha256-…'" source per script file.
  const std::vector<std::string>& script_hashes() const { return script_hashes_; }
  std::span<const EmbeddedAsset> all() const { return table_; }

 private:
  std::span<const EmbeddedAsset> table_;  // sorted by path
  std::vector<std::string> script_hashes_;
};

std::string_view content_type_for(std::string_view path);

}  // namespace fq
