#pragma once
// A stored screenshot made ready for a model: decoded, shrunk to a maximum
// side, re-encoded as JPEG and turned into base64 text.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fq::ai {

inline constexpr std::uint32_t kLocalMaxSide = 1280;
inline constexpr std::uint32_t kCloudMaxSide = 1600;

// Pure: the base64 JPEG of the image bytes, decoded by the file name's
// extension. Failures are the decoder's or the encoder's text.
struct PreparedFailure {
  bool decoding = true;  // false: the encoder refused
  std::string text;
};
std::expected<std::string, PreparedFailure> prepare_image_bytes(std::string_view bytes, std::string_view extension,
                                                                 std::uint32_t max_side);

// The text after the last "." of the file name ("" for none, ".png" and "x.").
std::string image_extension(const std::filesystem::path& path);

std::expected<std::string, std::string> encode_chart_image(const std::filesystem::path& path, std::uint32_t max_side);
// The first failure ends the job; later files are not opened.
std::expected<std::vector<std::string>, std::string> encode_chart_images(const std::vector<std::filesystem::path>& paths,
                                                                         std::uint32_t max_side);

}  // namespace fq::ai
