// Helpers of the image tests (compiled with them; no tests of their own).
#include "image_fixtures.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <openssl/evp.h>
#include <png.h>
#include <stdexcept>
#include <turbojpeg.h>

namespace fq::testing {

// The row buffer holds two bytes per sample, enough for 16-bit depth. 16-bit samples are written
// high byte first, as PNG stores them, and 8-bit rows write only the low byte of each sample.
// Compression level 1 keeps writing large test images fast.
void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, int colour_type,
               int bit_depth, const std::function<std::vector<std::uint16_t>(std::uint32_t, std::uint32_t)>& pixel,
               const std::vector<std::array<std::uint8_t, 3>>& palette, const std::vector<std::uint8_t>& alphas) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path.string());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, width, height, bit_depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colours;
  for (auto& c : palette) colours.push_back({c[0], c[1], c[2]});
  // PLTE and tRNS are written only when the caller supplies them.
  if (!colours.empty()) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  if (!alphas.empty())
    png_set_tRNS(png, info, const_cast<png_bytep>(alphas.data()), static_cast<int>(alphas.size()), nullptr);
  png_write_info(png, info);
  // The channel count is read back from libpng after the header is written, so a palette image
  // takes one sample (the index) per pixel.
  const int channels = png_get_channels(png, info);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * channels * 2);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Clearing each row keeps the unused half of the buffer at zero for 8-bit rows.
    std::fill(row.begin(), row.end(), 0);
    for (std::uint32_t x = 0; x < width; ++x) {
      auto samples = pixel(x, y);
      for (int c = 0; c < channels; ++c) {
        const std::size_t i = static_cast<std::size_t>(x) * channels + c;
        if (bit_depth == 16) {
          row[i * 2] = static_cast<std::uint8_t>(samples[c] >> 8);
          row[i * 2 + 1] = static_cast<std::uint8_t>(samples[c] & 0xFF);
        } else {
          row[i] = static_cast<std::uint8_t>(samples[c]);
        }
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// Writes a JPEG of one uniform colour at quality 90: greyscale uses a single channel, and colour
// uses 4:2:0 subsampling, so the tests can see that preparation re-encodes it at 4:4:4.
void write_jpeg(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, bool grey, bool progressive,
                std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const int channels = grey ? 1 : 3;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels);
  // The loop steps one pixel at a time, so for grey only the red value is written.
  for (std::size_t i = 0; i < pixels.size(); i += channels) {
    pixels[i] = r;
    if (!grey) {
      pixels[i + 1] = g;
      pixels[i + 2] = b;
    }
  }
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  int flags = progressive ? TJFLAG_PROGRESSIVE : 0;
  if (tjCompress2(handle, pixels.data(), static_cast<int>(width), 0, static_cast<int>(height),
                  grey ? TJPF_GRAY : TJPF_RGB, &out, &size, grey ? TJSAMP_GRAY : TJSAMP_420, 90, flags) != 0)
    throw std::runtime_error(tjGetErrorStr2(handle));
  // The compressed buffer belongs to turbojpeg and is released with tjFree once it is on disk.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out), static_cast<std::streamsize>(size));
  tjFree(out);
  tjDestroy(handle);
}

namespace {
// Bitwise CRC-32 as PNG chunks need it. The mask 0u - (crc & 1u) is all ones only when the low bit
// is set, so the constant is XORed in only then, and the value is inverted at the start and at the
// end.
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}
std::string be32(std::uint32_t v) {
  // Four bytes, most significant first.
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string chunk(const std::string& type, const std::string& data) {
  // The length counts only the data, and the CRC covers the type and data but not the length, as
  // PNG requires.
  return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}
}  // namespace

// The signature, IHDR and checksums are all well formed, so a decoder accepts the claimed size and
// only the image data is bad; the size check has to refuse the file before any decoding.
void write_png_header_only(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
  std::string ihdr = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", "\x78\x01junk") +
                    chunk("IEND", "");
  std::ofstream(path, std::ios::binary) << png;
}

// EVP_DecodeBlock decodes whole 4-character groups and counts a zero byte for each "=", so one
// byte is removed per padding character. The input length is always enough room for the output.
JpegLook look_at_base64_jpeg(const std::string& base64) {
  std::vector<unsigned char> bytes(base64.size());
  int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                               static_cast<int>(base64.size()));
  if (length < 0) throw std::runtime_error("not base64");
  std::size_t padding = 0;
  while (padding < base64.size() && base64[base64.size() - 1 - padding] == '=') ++padding;
  bytes.resize(static_cast<std::size_t>(length) - padding);
  JpegLook look;
  tjhandle handle = tjInitDecompress();
  // The header gives the size, subsampling and colourspace the tests check; the pixels are then
  // decoded as RGB.
  if (tjDecompressHeader3(handle, bytes.data(), bytes.size(), &look.width, &look.height, &look.subsampling,
                          &look.colourspace) != 0)
    throw std::runtime_error(tjGetErrorStr2(handle));
  look.rgb.resize(static_cast<std::size_t>(look.width) * look.height * 3);
  tjDecompress2(handle, bytes.data(), bytes.size(), look.rgb.data(), look.width, 0, look.height, TJPF_RGB, 0);
  tjDestroy(handle);
  return look;
}

}  // namespace fq::testing
