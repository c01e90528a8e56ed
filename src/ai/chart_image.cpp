/*
 * Makes screenshot files ready to send to a model. It reads the whole file with POSIX calls and
 * picks the PNG or JPEG decoder from the file name's extension. It shrinks the image to the size
 * `fitted_size` gives for the maximum side, converts it to 8-bit RGB, re-encodes it as JPEG and
 * base64-encodes the result. Read and decode failures name the file, shown as UTF-8 text; encoder
 * failures keep the encoder's text alone. The batch form stops at the first file that fails.
 */
#include "ai/chart_image.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ai/raster.hpp"
#include "ai/unicode_text.hpp"
#include "lib/screenshot_files.hpp"

namespace fq::ai {

std::string image_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // Examples: "chart.PNG" gives "PNG", ".png" gives "" (the dot is first), "x." gives "" (nothing
  // after it), and ".." is excluded by name.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size() || name == "..") return "";
  return name.substr(dot + 1);
}

namespace {

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The whole file; the operating system's text on failure.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  std::string bytes;
  struct stat info {};
  // The fstat size is used only to reserve space; reading goes on until read returns 0, so a size
  // of 0 or a file that grows is still read whole.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read cut short by a signal is retried rather than reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return std::unexpected(os_error_text(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::expected<std::string, PreparedFailure> prepare_image_bytes(std::string_view bytes, std::string_view extension,
                                                                 std::uint32_t max_side) {
  // The comparison ignores case, so "JPEG" and "Jpg" both choose the JPEG decoder.
  const std::string ext = ascii_lower(std::string(extension));
  std::expected<Raster, std::string> decoded;
  if (ext == "png") decoded = decode_png(bytes);
  else if (ext == "jpg" || ext == "jpeg") decoded = decode_jpeg(bytes);
  else if (ext.empty()) decoded = std::unexpected(std::string("The image format could not be determined"));
  else decoded = std::unexpected(fmt::format("The file extension .{} was not recognized as an image format", extension));
  // Every decoder and extension failure is marked decoding=true, so the caller adds the file name
  // to it.
  if (!decoded) return std::unexpected(PreparedFailure{true, decoded.error()});

  const Size size = fitted_size(decoded->width, decoded->height, max_side);
  // The raster is resized only when fitted_size returns a different size.
  if (size.width != decoded->width || size.height != decoded->height)
    *decoded = resize_triangle(*decoded, size.width, size.height);
  const std::vector<std::uint8_t> rgb = to_rgb8(*decoded);
  // Width and height are copied before the raster is emptied, because the encoder still needs
  // them.
  const std::uint32_t width = decoded->width, height = decoded->height;
  *decoded = Raster{};  // the samples are no longer needed
  auto jpeg = encode_jpeg(rgb, width, height);
  // Encoder failures are marked decoding=false, and the caller reports them without the file name.
  if (!jpeg) return std::unexpected(PreparedFailure{false, jpeg.error()});
  return base64(*jpeg);
}

std::expected<std::string, std::string> encode_chart_image(const std::filesystem::path& path, std::uint32_t max_side) {
  // Shown as text: bytes that are not UTF-8 are replaced.
  const auto points = code_points(path.string());
  const std::string shown = utf8(points, 0, points.size());
  const std::string extension = image_extension(path);
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(fmt::format("Could not read {}: {}", shown, bytes.error()));
  auto prepared = prepare_image_bytes(*bytes, extension, max_side);
  if (!prepared) {
    if (!prepared.error().decoding) return std::unexpected(prepared.error().text);
    return std::unexpected(fmt::format("Could not read {}: {}", shown, prepared.error().text));
  }
  return std::move(*prepared);
}

std::expected<std::vector<std::string>, std::string> encode_chart_images(const std::vector<std::filesystem::path>& paths,
                                                                         std::uint32_t max_side) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& path : paths) {
    auto one = encode_chart_image(path, max_side);
    // The first failure ends the loop, so later paths are never opened.
    if (!one) return std::unexpected(one.error());
    out.push_back(std::move(*one));
  }
  return out;
}

}  // namespace fq::ai
