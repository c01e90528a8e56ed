/*
 * Decodes PNG and JPEG bytes into Raster buffers, encodes RGB to JPEG and base64-encodes bytes.
 * PNG decoding runs libpng with a PngRead record shared by the read and error callbacks: input
 * comes from the byte view, and errors longjmp back into read_png carrying their text. Both
 * decoders work out the decoded size before allocating and refuse anything above kMaxDecodedBytes,
 * and turbojpeg handles are freed by unique_ptr on every path.
 */
#include "ai/raster.hpp"

#include <csetjmp>
#include <cstring>
#include <fmt/format.h>
#include <memory>
#include <openssl/evp.h>
#include <png.h>
#include <turbojpeg.h>

namespace fq::ai {

namespace {

std::string too_large(std::uint64_t width, std::uint64_t height) {
  return fmt::format("The image is too large to decode ({}×{} pixels)", width, height);
}

// Shared by the libpng callbacks: offset never passes bytes.size(), error holds the text for the
// caller, and jump is the setjmp target png_fail returns to.
struct PngRead {
  std::string_view bytes;
  std::size_t offset = 0;
  std::string error;
  std::jmp_buf jump;
};

void png_fail(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngRead*>(png_get_error_ptr(png));
  state->error = message ? message : "PNG decoding failed";
  std::longjmp(state->jump, 1);
}

// Warnings are ignored so decoding carries on past them.
void png_warn(png_structp, png_const_charp) {}

void png_source(png_structp png, png_bytep out, png_size_t length) {
  auto* state = static_cast<PngRead*>(png_get_io_ptr(png));
  // A request beyond the remaining bytes raises png_error, which lands in png_fail and jumps out
  // with "unexpected end of file".
  if (state->bytes.size() - state->offset < length) png_error(png, "unexpected end of file");
  std::memcpy(out, state->bytes.data() + state->offset, length);
  state->offset += length;
}

// Runs the libpng calls; nothing with a destructor lives in this frame
// across the jump except what `raster` and `rows` own, which outlive it.
bool read_png(PngRead& state, png_structp png, png_infop info, Raster& raster, std::vector<png_bytep>& rows) {
  // setjmp returns 0 on the first pass; after png_fail's longjmp it returns non-zero, and the read
  // ends with state.error already set.
  if (setjmp(state.jump)) return false;
  png_set_read_fn(png, &state, png_source);
  // Zero, because decode_png only compared the signature without consuming it, so libpng reads it
  // again from offset 0.
  png_set_sig_bytes(png, 0);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  const int colour = png_get_color_type(png, info);

  png_set_expand(png);  // palette to RGB, low depths to 8 bits, tRNS to alpha
  png_set_strip_alpha(png);  // dropped, never composited: hidden colour stays
  if (bit_depth == 16) png_set_swap(png);  // native-endian 16-bit samples
  png_set_interlace_handling(png);
  // The transforms must be set before this update so that channels, depth and row bytes below
  // describe the output, not the file.
  png_read_update_info(png, info);

  raster.width = width;
  raster.height = height;
  raster.channels = png_get_channels(png, info);
  raster.depth = png_get_bit_depth(png, info);
  (void)colour;
  const std::uint64_t row_bytes = png_get_rowbytes(png, info);
  // Checked before any allocation: a 20000×20000 RGB8 image gives 60000 × 20000 = 1.2e9 bytes,
  // above the 536870912 limit, and is refused.
  if (row_bytes * height > kMaxDecodedBytes) {
    state.error = too_large(width, height);
    return false;
  }
  // rows point straight into the sample vector, one row every width × channels samples, so libpng
  // writes the final layout in place; the interlace handling set above merges the passes.
  rows.resize(height);
  if (raster.depth == 16) {
    raster.samples16.resize(static_cast<std::size_t>(width) * height * raster.channels);
    for (png_uint_32 y = 0; y < height; ++y)
      rows[y] = reinterpret_cast<png_bytep>(raster.samples16.data() + static_cast<std::size_t>(y) * width * raster.channels);
  } else {
    raster.samples8.resize(static_cast<std::size_t>(width) * height * raster.channels);
    for (png_uint_32 y = 0; y < height; ++y)
      rows[y] = raster.samples8.data() + static_cast<std::size_t>(y) * width * raster.channels;
  }
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

std::expected<Raster, std::string> decode_png(std::string_view bytes) {
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
    return std::unexpected(std::string("Invalid PNG signature."));
  PngRead state{bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, png_fail, png_warn);
  if (!png) return std::unexpected(std::string("could not start the PNG decoder"));
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::unexpected(std::string("could not start the PNG decoder"));
  }
  Raster raster;
  std::vector<png_bytep> rows;
  const bool done = read_png(state, png, info, raster, rows);
  // The read struct is destroyed on both outcomes, after any jump has returned.
  png_destroy_read_struct(&png, &info, nullptr);
  if (!done) return std::unexpected(state.error);
  // Raster holds only grey or RGB, so any other channel count is refused.
  if (raster.channels == 2 || raster.channels == 4) return std::unexpected(std::string("unexpected PNG channels"));
  return raster;
}

std::expected<Raster, std::string> decode_jpeg(std::string_view bytes) {
  std::unique_ptr<void, decltype(&tjDestroy)> handle(tjInitDecompress(), tjDestroy);
  if (!handle) return std::unexpected(std::string(tjGetErrorStr2(nullptr)));
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned long>(bytes.size());
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  // The header is read first so the output buffer can be sized and limited before decoding.
  if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling, &colourspace) != 0)
    return std::unexpected(std::string(tjGetErrorStr2(handle.get())));
  Raster raster;
  raster.width = static_cast<std::uint32_t>(width);
  raster.height = static_cast<std::uint32_t>(height);
  // Any colourspace other than grey is decoded as 3-channel RGB.
  raster.channels = colourspace == TJCS_GRAY ? 1 : 3;
  const std::uint64_t decoded = static_cast<std::uint64_t>(width) * height * raster.channels;
  if (decoded > kMaxDecodedBytes) return std::unexpected(too_large(width, height));
  raster.samples8.resize(decoded);
  // Stop on warnings (truncated data) and on runaway progressive scans.
  const int flags = TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
  // A pitch of 0 lets turbojpeg use width × pixel size, matching the tightly packed buffer.
  if (tjDecompress2(handle.get(), data, size, raster.samples8.data(), width, 0, height,
                    raster.channels == 1 ? TJPF_GRAY : TJPF_RGB, flags) != 0)
    return std::unexpected(std::string(tjGetErrorStr2(handle.get())));
  return raster;
}

std::expected<std::string, std::string> encode_jpeg(const std::vector<std::uint8_t>& rgb, std::uint32_t width,
                                                    std::uint32_t height) {
  std::unique_ptr<void, decltype(&tjDestroy)> handle(tjInitCompress(), tjDestroy);
  if (!handle) return std::unexpected(std::string(tjGetErrorStr2(nullptr)));
  // JPEG stores each dimension in 16 bits, so sides above 65535 are refused; rgb must hold width ×
  // height × 3 bytes.
  if (width == 0 || height == 0 || width > 65535 || height > 65535)
    return std::unexpected(fmt::format("Invalid image dimensions {}×{} for JPEG", width, height));
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  if (tjCompress2(handle.get(), rgb.data(), static_cast<int>(width), 0, static_cast<int>(height), TJPF_RGB, &out,
                  &out_size, TJSAMP_444, 85, TJFLAG_ACCURATEDCT) != 0) {
    std::string error = tjGetErrorStr2(handle.get());
    // The output buffer may already be allocated when compression fails, so it is freed here too.
    tjFree(out);
    return std::unexpected(error);
  }
  // The library buffer is copied into the string and then released.
  std::string jpeg(reinterpret_cast<const char*>(out), out_size);
  tjFree(out);
  return jpeg;
}

std::string base64(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the terminator
  // EVP_EncodeBlock writes: 5 bytes give 4 × 2 + 1 = 9, then the size is cut to the 8 returned;
  // empty input yields an empty string.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace fq::ai
