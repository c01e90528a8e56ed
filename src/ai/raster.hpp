#pragma once
// Decoded images as the chart preparation handles them: colour samples only
// (alpha already dropped), 1 (grey) or 3 (RGB) channels, 8 or 16 bits.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace fq::ai {

struct Raster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 3;
  int depth = 8;                       // bits per sample
  std::vector<std::uint8_t> samples8;  // depth 8
  std::vector<std::uint16_t> samples16;  // depth 16
};

// Decoding refuses images whose samples would take more than this.
inline constexpr std::uint64_t kMaxDecodedBytes = 512ull * 1024 * 1024;

// The decoders' own error texts on failure.
std::expected<Raster, std::string> decode_png(std::string_view bytes);
std::expected<Raster, std::string> decode_jpeg(std::string_view bytes);

// The size whose longer side is at most `max_side`, aspect kept; unchanged
// when already small enough.
struct Size {
  std::uint32_t width;
  std::uint32_t height;
};
Size fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side);

// Triangle-filter resampling along both axes on the stored sample values.
Raster resize_triangle(const Raster& source, std::uint32_t width, std::uint32_t height);

// 8-bit RGB, interleaved.
std::vector<std::uint8_t> to_rgb8(const Raster& raster);

// Baseline JPEG, quality 85, no chroma subsampling; the encoder's text on failure.
std::expected<std::string, std::string> encode_jpeg(const std::vector<std::uint8_t>& rgb, std::uint32_t width,
                                                    std::uint32_t height);

std::string base64(std::string_view bytes);

}  // namespace fq::ai
