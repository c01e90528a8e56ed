// Preparing screenshots for a cloud chart read (decode, resize to 1600 px,
// JPEG quality 85, base64): three 3200x1800 PNGs and three 5120x2880 JPEGs,
// each group in a child process so its peak memory is its own. The same
// resize-and-encode by vipsthumbnail (libvips-tools) on the same files is
// timed for comparison.
//   fq_bench_image_prep [--small] [folder]   (--small: one image of each kind, for CI)
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <malloc.h>
#include <png.h>
#include <random>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

#include "ai/chart_image.hpp"

// Passed to posix_spawnp so vipsthumbnail runs with this process's environment, including the PATH
// it is looked up on.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// A dark chart with a grid and candles, like a trading screenshot.
std::vector<std::uint8_t> chart_pixels(int width, int height, unsigned seed) {
  // Packed RGB, three bytes per pixel, rows top to bottom; the size is multiplied in size_t.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  // Every pixel starts as the background colour (19, 23, 34).
  for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 19, rgb[i + 1] = 23, rgb[i + 2] = 34;
  // Clips to the image, so wicks and bodies that reach past an edge need no checks of their own.
  auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    auto* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    p[0] = r, p[1] = g, p[2] = b;
  };
  // Grid lines every twelfth of the height and every sixteenth of the width: for 3200x1800, a row
  // every 150 pixels and a column every 200.
  for (int y = 0; y < height; y += height / 12)
    for (int x = 0; x < width; ++x) put(x, y, 42, 46, 57);
  for (int x = 0; x < width; x += width / 16)
    for (int y = 0; y < height; ++y) put(x, y, 42, 46, 57);
  std::mt19937 random(seed);
  // Candle spacing in pixels, never below 4: 13 for a width of 3200, 21 for 5120.
  const int step = std::max(4, width / 240);
  double price = height / 2.0;
  for (int x = step; x + step < width; x += step) {
    double open = price;
    // A random walk of the price row; the spread is height / 120 (15 rows at 1800), clamped to the
    // middle 80% of the height.
    price += std::normal_distribution<double>(0, height / 120.0)(random);
    price = std::clamp(price, height * 0.1, height * 0.9);
    // The +1 gives a candle whose open and close fall on one row a body one row tall.
    const int top = static_cast<int>(std::min(open, price)), bottom = static_cast<int>(std::max(open, price)) + 1;
    const int wick = static_cast<int>(std::uniform_real_distribution<double>(2, height / 60.0)(random));
    // Rows grow downward, so a smaller row than the open is a rise and gets the up colour.
    const bool up = price < open;
    const std::uint8_t r = up ? 38 : 239, g = up ? 166 : 83, b = up ? 154 : 80;
    // The wick is one pixel wide at the candle's centre column and reaches `wick` rows past both
    // ends of the body.
    for (int y = top - wick; y < bottom + wick; ++y) put(x + step / 2, y, r, g, b);
    // The body spans columns x+1 to x+step-2, leaving a gap between neighbouring candles.
    for (int y = top; y < bottom; ++y)
      for (int dx = 1; dx < step - 1; ++dx) put(x + dx, y, r, g, b);
  }
  return rgb;
}

void write_png(const fs::path& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
  FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Each row starts width * 3 bytes after the one before.
  for (int y = 0; y < height; ++y) png_write_row(png, &rgb[static_cast<std::size_t>(y) * width * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

void write_jpeg(const fs::path& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // A pitch of 0 lets TurboJPEG take width times three bytes as the row stride; the output buffer
  // is allocated by TurboJPEG, hence tjFree below.
  tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 92, 0);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out), static_cast<std::streamsize>(size));
  tjFree(out);
  tjDestroy(handle);
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Our preparation of each file, in a child; the child's peak memory is read by wait4.
// The mean time per file in ms; negative when a file could not be prepared.
double prepare_group(const std::string& label, const std::vector<fs::path>& files) {
  // The child reports through this pipe: first the mean as a raw double, then the text report.
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fd[0]);
    std::string report;
    double total = 0;
    std::size_t chars = 0;
    bool all = true;
    for (const auto& file : files) {
      auto start = std::chrono::steady_clock::now();
      auto encoded = fq::ai::encode_chart_image(file, fq::ai::kCloudMaxSide);
      const double ms = ms_since(start);
      if (!encoded) {
        report += "  failed: " + encoded.error() + "\n";
        all = false;
        continue;
      }
      total += ms;
      chars += encoded->size();
      report += fmt::format("  {}: {:.1f} ms, {} base64 characters\n", file.filename().string(), ms, encoded->size());
    }
    report += fmt::format("  mean {:.1f} ms per image ({} characters in all)\n", total / files.size(), chars);
    const double mean = total / files.size();
    (void)!write(pipe_fd[1], &mean, sizeof mean);
    (void)!write(pipe_fd[1], report.data(), report.size());
    // _exit leaves the parent's stdio buffers and exit handlers alone in the forked copy; the
    // status is 1 when any file failed.
    _exit(all ? 0 : 1);
  }
  // The parent must close its write end, or read below never sees end of file and waits forever.
  close(pipe_fd[1]);
  std::string report;
  char buffer[4096];
  // Reading everything before wait4 keeps a long report from filling the pipe and stalling the
  // child.
  for (ssize_t n; (n = read(pipe_fd[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fd[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  double mean = -1;
  // A child that died before writing the mean leaves fewer than eight bytes, and the mean stays
  // -1.
  if (report.size() >= sizeof mean) {
    std::memcpy(&mean, report.data(), sizeof mean);
    report.erase(0, sizeof mean);
  }
  // ru_maxrss is in KiB on Linux; this peak is the child's alone.
  fmt::print("fern quill, {}:\n{}  peak memory {:.1f} MiB\n", label, report, usage.ru_maxrss / 1024.0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? mean : -1;
}

// vipsthumbnail's resize to 1600 px and JPEG Q85 without chroma subsampling.
// The mean time per file in ms; negative when it could not be run on every file.
double vips_group(const std::string& label, const std::vector<fs::path>& files, const fs::path& out_dir) {
  double total = 0;
  long peak_kib = 0;
  std::string report;
  bool all = true;
  for (const auto& file : files) {
    // The bracketed suffix carries vips save options: quality 85, no chroma subsampling, metadata
    // stripped.
    const std::string out = (out_dir / (file.stem().string() + "-vips.jpg")).string() + "[Q=85,subsample_mode=off,strip]";
    // 1600x1600 bounds the longer side, keeping the aspect ratio: 3200x1800 becomes 1600x900.
    std::vector<std::string> args = {"vipsthumbnail", file.string(), "--size", "1600x1600", "-o", out};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    // posix_spawnp searches PATH; when the tool is missing the whole group gives up at once.
    if (posix_spawnp(&child, "vipsthumbnail", nullptr, nullptr, argv.data(), environ) != 0) {
      fmt::print("vipsthumbnail not found (apt-get install libvips-tools)\n");
      return -1;
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double ms = ms_since(start);
    total += ms;
    // Each file is its own process, so the group's figure is the largest of their peaks.
    peak_kib = std::max(peak_kib, usage.ru_maxrss);
    // A raw wait status of 0 means a normal exit with code 0.
    all = all && status == 0;
    report += fmt::format("  {}: {:.1f} ms{}\n", file.filename().string(), ms, status == 0 ? "" : " (failed)");
  }
  fmt::print("vipsthumbnail, {}:\n{}  mean {:.1f} ms per image (process start included)\n  peak memory {:.1f} MiB\n",
             label, report, total / files.size(), peak_kib / 1024.0);
  return all ? total / files.size() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  bool small = false;
  // A fixed folder, so images generated by an earlier run are reused.
  fs::path folder = fs::temp_directory_path() / "fq-image-prep-bench";
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--small") small = true;
    else folder = argv[i];
  }
  const int count = small ? 1 : 3;
  fs::create_directories(folder);
  std::vector<fs::path> pngs, jpegs;
  for (int i = 0; i < count; ++i) {
    pngs.push_back(folder / fmt::format("screen-{}.png", i));
    jpegs.push_back(folder / fmt::format("photo-{}.jpg", i));
    // An existing file is kept as it is; the seeds (1+i, 11+i) make each image distinct and the
    // same on every run.
    if (!fs::exists(pngs.back())) write_png(pngs.back(), 3200, 1800, chart_pixels(3200, 1800, 1 + i));
    if (!fs::exists(jpegs.back())) write_jpeg(jpegs.back(), 5120, 2880, chart_pixels(5120, 2880, 11 + i));
  }
  // Returns freed heap, such as the pixel buffers, to the system so the forked children start with
  // less resident memory inherited.
  malloc_trim(0);
  const double png = prepare_group(fmt::format("{} x 3200x1800 PNG -> 1600x900 JPEG + base64", count), pngs);
  const double jpeg = prepare_group(fmt::format("{} x 5120x2880 JPEG -> 1600x900 JPEG + base64", count), jpegs);
  const double png_vips = vips_group(fmt::format("{} x 3200x1800 PNG -> 1600x900 JPEG", count), pngs, folder);
  const double jpeg_vips = vips_group(fmt::format("{} x 5120x2880 JPEG -> 1600x900 JPEG", count), jpegs, folder);
  // Any failed group ends the run with status 1 before the ratios are printed.
  if (png < 0 || jpeg < 0 || png_vips < 0 || jpeg_vips < 0) return 1;
  fmt::print("mean per image, fern quill / vipsthumbnail: PNG {:.1f} / {:.1f} ms = {:.2f}x, JPEG {:.1f} / {:.1f} ms = {:.2f}x\n",
             png, png_vips, png / png_vips, jpeg, jpeg_vips, jpeg / jpeg_vips);
  return 0;
}
