/*
 * Tests how chart screenshots are prepared for a model request. encode_chart_image reads a PNG or
 * JPEG, scales it so its longer side is at most the given bound and returns base64 JPEG text;
 * prepared() decodes that text back to check size, subsampling, colourspace and pixels. Other
 * tests cover the pieces this uses (fitted_size, resize_triangle, base64 and image_extension), the
 * error texts, which begin with "Could not read" and the path, and encode_chart_images stopping at
 * the first failing path.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <png.h>
#include <turbojpeg.h>

#include "ai/chart_image.hpp"
#include "ai/raster.hpp"
#include "image_fixtures.hpp"
#include "support/test_app.hpp"

namespace fq::ai {
namespace {

using fq::testing::JpegLook;
using fq::testing::look_at_base64_jpeg;
using fq::testing::TempDir;
using fq::testing::write_jpeg;
using fq::testing::write_png;

// Red varies along the diagonals, while green and blue stay constant.
std::vector<std::uint16_t> grey_ramp(std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint16_t>((x + y) % 256), 90, 160};
}

// A failed encoding is thrown with its text, so a test stops and shows the reason.
JpegLook prepared(const std::filesystem::path& path, std::uint32_t max_side) {
  auto encoded = encode_chart_image(path, max_side);
  if (!encoded) throw std::runtime_error(encoded.error());
  return look_at_base64_jpeg(*encoded);
}

// Only a longer side above max is scaled down to max, and the other side is scaled in proportion
// and rounded. 3200×1001 at 1600 gives 500.5, which becomes 501; 1000×3000 at 1280 gives 426.67,
// which becomes 427; 5000×1 keeps a height of 1 rather than 0. Images already within the bound
// (1600×1000 and 800×600) are not enlarged.
TEST(FittedSizeTest, LongerSideBoundedAspectKept) {
  struct Case {
    std::uint32_t w, h, max, out_w, out_h;
  } cases[] = {{3200, 1800, 1600, 1600, 900},  {1600, 1000, 1600, 1600, 1000}, {1000, 3000, 1280, 427, 1280},
               {3200, 1001, 1600, 1600, 501},  {5000, 1, 1280, 1280, 1},       {800, 600, 1280, 800, 600}};
  for (const Case& c : cases) {
    Size size = fitted_size(c.w, c.h, c.max);
    EXPECT_EQ(size.width, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(size.height, c.out_h) << c.w << "x" << c.h;
  }
}

TEST(ResizeTest, FlatImagesStayFlatAndEdgesBlend) {
  // A flat 3-channel 8-bit image; averaging equal samples must give 77 in every output sample.
  Raster flat{40, 20, 3, 8, std::vector<std::uint8_t>(40 * 20 * 3, 77), {}};
  Raster small = resize_triangle(flat, 10, 5);
  for (std::uint8_t v : small.samples8) ASSERT_EQ(v, 77);
  // Left half black, right half white: the middle column of the result mixes.
  Raster halves{8, 1, 1, 8, {0, 0, 0, 0, 255, 255, 255, 255}, {}};
  // Eight columns become two, so each output column draws mostly on one half. The bounds of 64 and
  // 191 leave room for the filter to blend in some of the other half.
  Raster half = resize_triangle(halves, 2, 1);
  EXPECT_LT(half.samples8[0], 64);
  EXPECT_GT(half.samples8[1], 191);
}

// Each test writes its files into its own TempDir.
class ChartImageTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path file(const std::string& name) { return dir.path() / name; }
};

TEST_F(ChartImageTest, SizesAndFormatsComeOutAsFullColourJpegs) {
  // "tall.PNG" and "progressive.Jpeg" show that extensions are matched without regard to case.
  write_png(file("wide.png"), 3200, 1800, PNG_COLOR_TYPE_RGB, 8, grey_ramp);
  write_png(file("tall.PNG"), 1000, 3000, PNG_COLOR_TYPE_RGB, 8, grey_ramp);
  write_png(file("line.png"), 5000, 1, PNG_COLOR_TYPE_RGB, 8, grey_ramp);
  write_jpeg(file("grey.jpg"), 300, 200, true, false, 120, 0, 0);
  write_jpeg(file("progressive.Jpeg"), 2000, 1000, false, true, 30, 140, 220);
  struct Case {
    std::string name;
    std::uint32_t max_side;
    int width, height;
  } cases[] = {{"wide.png", 1600, 1600, 900},
               {"tall.PNG", 1280, 427, 1280},
               {"line.png", 1280, 1280, 1},
               {"grey.jpg", 1280, 300, 200},
               {"progressive.Jpeg", 1600, 1600, 800}};
  // Whatever the input (8-bit PNG, greyscale JPEG or 4:2:0 progressive JPEG), the output is YCbCr
  // at 4:4:4.
  for (const Case& c : cases) {
    JpegLook look = prepared(file(c.name), c.max_side);
    EXPECT_EQ(look.width, c.width) << c.name;
    EXPECT_EQ(look.height, c.height) << c.name;
    EXPECT_EQ(look.subsampling, TJSAMP_444) << c.name;
    EXPECT_EQ(look.colourspace, TJCS_YCbCr) << c.name;
  }
  // A grey input comes out with its value in each RGB channel; the tolerances allow for JPEG loss.
  JpegLook grey = prepared(file("grey.jpg"), 1280);
  EXPECT_NEAR(grey.rgb[0], 120, 3);
  EXPECT_NEAR(grey.rgb[1], 120, 3);
  JpegLook colour = prepared(file("progressive.Jpeg"), 1600);
  EXPECT_NEAR(colour.rgb[2], 220, 6);
}

TEST_F(ChartImageTest, PngVariantsConvertToEightBitRgb) {
  // Fully transparent pixels keep the colour they store: nothing is blended in.
  write_png(file("hidden.png"), 64, 64, PNG_COLOR_TYPE_RGB_ALPHA, 8,
            [](std::uint32_t, std::uint32_t) { return std::vector<std::uint16_t>{200, 30, 40, 0}; });
  // 16-bit samples keep their high byte: 0xFFFF becomes 255 and 0x8080 becomes 128.
  write_png(file("deep.png"), 64, 64, PNG_COLOR_TYPE_RGB, 16,
            [](std::uint32_t, std::uint32_t) { return std::vector<std::uint16_t>{0xFFFF, 0x8080, 0x0000}; });
  // The left half uses palette index 0 and the right half index 1. The tRNS alphas are ignored, so
  // pixel 63, the last of the first row, shows colour 1.
  write_png(file("palette.png"), 64, 64, PNG_COLOR_TYPE_PALETTE, 8,
            [](std::uint32_t x, std::uint32_t) { return std::vector<std::uint16_t>{static_cast<std::uint16_t>(x < 32 ? 0 : 1)}; },
            {{10, 200, 10}, {250, 250, 0}}, {255, 0});
  // Grey with alpha becomes three equal channels: 0x4040 gives 64, with the zero alpha ignored.
  write_png(file("grey16a.png"), 64, 64, PNG_COLOR_TYPE_GRAY_ALPHA, 16,
            [](std::uint32_t, std::uint32_t) { return std::vector<std::uint16_t>{0x4040, 0}; });
  struct Case {
    std::string name;
    std::size_t pixel;
    int r, g, b;
  } cases[] = {{"hidden.png", 0, 200, 30, 40},
               {"deep.png", 0, 255, 128, 0},
               {"palette.png", 0, 10, 200, 10},
               {"palette.png", 63, 250, 250, 0},
               {"grey16a.png", 0, 64, 64, 64}};
  for (const Case& c : cases) {
    JpegLook look = prepared(file(c.name), 1600);
    EXPECT_NEAR(look.rgb[c.pixel * 3], c.r, 6) << c.name;
    EXPECT_NEAR(look.rgb[c.pixel * 3 + 1], c.g, 6) << c.name;
    EXPECT_NEAR(look.rgb[c.pixel * 3 + 2], c.b, 6) << c.name;
  }
}

// Each cause comes from a different stage: the OS for a missing file, the JPEG decoder for a PNG
// named .jpg, image_extension finding no extension in ".png", an unsupported .gif extension, the
// PNG decoder for a file cut off inside its header, and the size check for a header that claims
// 60000×60000.
TEST_F(ChartImageTest, UnreadableFilesNameThePathAndTheCause) {
  write_png(file("chart.jpg"), 16, 16, PNG_COLOR_TYPE_RGB, 8, grey_ramp);
  write_png(file(".png"), 16, 16, PNG_COLOR_TYPE_RGB, 8, grey_ramp);
  write_png(file("chart.gif"), 16, 16, PNG_COLOR_TYPE_RGB, 8, grey_ramp);
  // The length of 16 keeps the NUL bytes of the chunk length inside the string.
  std::ofstream(file("cut.png"), std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  fq::testing::write_png_header_only(file("bomb.png"), 60000, 60000);
  struct Case {
    std::string name;
    std::string cause;  // empty: any decoder text
  } cases[] = {{"missing.png", "No such file or directory (os error 2)"},
               {"chart.jpg", ""},
               {".png", "The image format could not be determined"},
               {"chart.gif", "The file extension .gif was not recognized as an image format"},
               {"cut.png", ""},
               {"bomb.png", "The image is too large to decode (60000×60000 pixels)"}};
  for (const Case& c : cases) {
    auto encoded = encode_chart_image(file(c.name), 1600);
    ASSERT_FALSE(encoded) << c.name;
    const std::string prefix = "Could not read " + file(c.name).string() + ": ";
    EXPECT_TRUE(encoded.error().starts_with(prefix)) << encoded.error();
    if (!c.cause.empty()) EXPECT_EQ(encoded.error(), prefix + c.cause);
    else EXPECT_GT(encoded.error().size(), prefix.size());
  }
}

// A real 16×16 JPEG whose frame header is edited to claim 60000×60000 must be refused from the
// header alone, with the same size text as the PNG case.
TEST_F(ChartImageTest, JpegBombIsRefusedBeforeDecoding) {
  write_jpeg(file("small.jpg"), 16, 16, false, false, 1, 2, 3);
  std::string bytes;
  {
    std::ifstream in(file("small.jpg"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // In a baseline frame header the marker is followed by a two-byte length and a one-byte
  // precision, so offsets 5–6 hold the height and 7–8 the width, both big-endian.
  auto sof = bytes.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  bytes[sof + 5] = bytes[sof + 7] = static_cast<char>(0xEA);  // 60000 = 0xEA60
  bytes[sof + 6] = bytes[sof + 8] = static_cast<char>(0x60);
  std::ofstream(file("bomb.jpg"), std::ios::binary) << bytes;
  auto encoded = encode_chart_image(file("bomb.jpg"), 1600);
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error(), "Could not read " + file("bomb.jpg").string() +
                                 ": The image is too large to decode (60000×60000 pixels)");
}

// encode_chart_images gives one encoding per path, in order, or an error; here the error is the
// one for b.png, the first path that fails.
TEST_F(ChartImageTest, TheFirstFailureEndsTheJob) {
  write_png(file("a.png"), 16, 16, PNG_COLOR_TYPE_RGB, 8, grey_ramp);
  write_png(file("c.png"), 16, 16, PNG_COLOR_TYPE_RGB, 8, grey_ramp);
  auto all = encode_chart_images({file("a.png"), file("c.png")}, 1280);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  // Padded base64 always has a length that is a multiple of 4.
  EXPECT_EQ(all->at(0).size() % 4, 0u);
  auto broken = encode_chart_images({file("a.png"), file("b.png"), file("c.png")}, 1280);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Could not read " + file("b.png").string() + ": No such file or directory (os error 2)");
}

// One input byte gets two "=", two bytes get one, three bytes get none; the last case uses the "+"
// and "/" characters of the standard alphabet.
TEST(Base64Test, StandardAlphabetPadded) {
  EXPECT_EQ(base64("M"), "TQ==");
  EXPECT_EQ(base64("Ma"), "TWE=");
  EXPECT_EQ(base64("Man"), "TWFu");
  EXPECT_EQ(base64("\xfb\xff"), "+/8=");
}

// Only the file name counts, so a dot in a directory is ignored. A name that starts with its only
// dot, or ends with a dot, gives an empty extension, and the case is kept.
TEST(ImageExtensionTest, TextAfterTheLastDot) {
  EXPECT_EQ(image_extension("/a/b.c/x.PNG"), "PNG");
  EXPECT_EQ(image_extension("/a/.png"), "");
  EXPECT_EQ(image_extension("/a/x."), "");
  EXPECT_EQ(image_extension("/a/noext"), "");
}

}  // namespace
}  // namespace fq::ai
