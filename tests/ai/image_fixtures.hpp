#pragma once
// Small image files written for the preparation tests, and a look at the
// JPEGs the preparation answers.
#include <cstdint>
#include <filesystem>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace fq::testing {

// PNG of any colour type and depth; `pixel` gives the samples of (x, y) in the
// type's channel order, at most 16 bits each.
void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, int colour_type,
               int bit_depth, const std::function<std::vector<std::uint16_t>(std::uint32_t, std::uint32_t)>& pixel,
               const std::vector<std::array<std::uint8_t, 3>>& palette = {}, const std::vector<std::uint8_t>& alphas = {});
void write_jpeg(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, bool grey, bool progressive,
                std::uint8_t r, std::uint8_t g, std::uint8_t b);
// A PNG whose header claims the size and whose image data is junk.
void write_png_header_only(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height);

struct JpegLook {
  int width = 0, height = 0, subsampling = -1, colourspace = -1;
  std::vector<std::uint8_t> rgb;
};
JpegLook look_at_base64_jpeg(const std::string& base64);

}  // namespace fq::testing
