/*
 * Shrinks images with a separable triangle (tent) filter and turns them into packed 8-bit RGB.
 * fitted_size picks output dimensions within a longest-side limit. resize_triangle dispatches on
 * sample depth to the resample template. resample precomputes per-axis taps with axis_taps,
 * filters each needed source row horizontally, scatters that row into the output rows it feeds,
 * and finally rounds and clamps. to_rgb8 flattens 8- or 16-bit grey or colour samples into three
 * bytes per pixel.
 */
#include "ai/raster.hpp"

#include <algorithm>
#include <cmath>

namespace fq::ai {

Size fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
  // Images already within the limit keep their size, so this never enlarges.
  if (std::max(width, height) <= max_side) return {width, height};
  // The smaller of the two ratios makes the longer side land on max_side: 4000×3000 with max_side
  // 1024 gives ratio 0.256 and 1024×768.
  const double ratio = std::min(static_cast<double>(max_side) / width, static_cast<double>(max_side) / height);
  auto side = [ratio](std::uint32_t value) {
    // Rounding can reach zero on a very thin image (10000×1 at 100 gives 0.01 for the height), so
    // each side is held to at least 1.
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(value * ratio)));
  };
  return {side(width), side(height)};
}

namespace {

// The source samples one output sample reads along an axis, with weights
// summing to 1. The triangle kernel's support widens with the shrink factor.
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// Builds, for each output sample, the window of source samples and its normalised weights. Worked
// case from 4 to 2: ratio, scale and support are 2, and output 0 centres at 1. The window clamps
// to samples 0–2, whose raw weights 0.75, 0.75 and 0.25 normalise to about 0.43, 0.43 and 0.14.
std::vector<Taps> axis_taps(std::uint32_t from, std::uint32_t to) {
  const float ratio = static_cast<float>(from) / static_cast<float>(to);
  // When enlarging, scale stays 1, so the kernel is plain linear interpolation. When shrinking, it
  // stretches by the shrink factor so every source sample contributes.
  const float scale = std::max(1.0f, ratio);
  const float support = scale;  // triangle support 1, widened
  std::vector<Taps> taps(to);
  for (std::uint32_t out = 0; out < to; ++out) {
    const float centre = (static_cast<float>(out) + 0.5f) * ratio;
    auto left = static_cast<std::int64_t>(std::floor(centre - support));
    // left is clamped into the source and right to at least left+1, so every output has at least
    // one tap, even at the edges.
    left = std::clamp<std::int64_t>(left, 0, static_cast<std::int64_t>(from) - 1);
    auto right = static_cast<std::int64_t>(std::ceil(centre + support));
    right = std::clamp<std::int64_t>(right, left + 1, static_cast<std::int64_t>(from));
    Taps& t = taps[out];
    t.first = static_cast<std::uint32_t>(left);
    float sum = 0;
    for (std::int64_t i = left; i < right; ++i) {
      // Subtracting 0.5 puts source sample centres at whole positions in the same coordinates as
      // centre.
      const float x = std::abs((static_cast<float>(i) - (centre - 0.5f)) / scale);
      const float w = x < 1.0f ? 1.0f - x : 0.0f;
      t.weights.push_back(w);
      sum += w;
    }
    // Normalising makes the weights sum to 1 even where the window was cut at an edge. An all-zero
    // window is left as it is.
    if (sum > 0)
      for (float& w : t.weights) w /= sum;
  }
  return taps;
}

template <class T>
std::vector<T> resample(const std::vector<T>& source, std::uint32_t width, std::uint32_t height, int channels,
                        std::uint32_t new_width, std::uint32_t new_height, float max_value) {
  const auto across = axis_taps(width, new_width);
  const auto down = axis_taps(height, new_height);
  // Which output rows each source row feeds, so rows are visited once.
  std::vector<std::vector<std::pair<std::uint32_t, float>>> feeds(height);
  for (std::uint32_t oy = 0; oy < new_height; ++oy)
    for (std::size_t k = 0; k < down[oy].weights.size(); ++k)
      if (down[oy].weights[k] != 0) feeds[down[oy].first + k].emplace_back(oy, down[oy].weights[k]);

  const std::size_t out_row = static_cast<std::size_t>(new_width) * channels;
  // The whole output is accumulated in floats, so rounding happens once at the end.
  std::vector<float> sums(out_row * new_height, 0.0f);
  std::vector<float> row(out_row);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Rows that no output reads are never filtered horizontally.
    if (feeds[y].empty()) continue;
    const T* in = source.data() + static_cast<std::size_t>(y) * width * channels;
    for (std::uint32_t ox = 0; ox < new_width; ++ox) {
      const Taps& t = across[ox];
      for (int c = 0; c < channels; ++c) {
        float value = 0;
        const T* p = in + static_cast<std::size_t>(t.first) * channels + c;
        for (float w : t.weights) {
          value += w * static_cast<float>(*p);
          p += channels;
        }
        row[static_cast<std::size_t>(ox) * channels + c] = value;
      }
    }
    for (const auto& [oy, w] : feeds[y]) {
      float* out = sums.data() + static_cast<std::size_t>(oy) * out_row;
      for (std::size_t i = 0; i < out_row; ++i) out[i] += w * row[i];
    }
  }
  std::vector<T> result(sums.size());
  for (std::size_t i = 0; i < sums.size(); ++i)
    result[i] = static_cast<T>(std::clamp(std::round(sums[i]), 0.0f, max_value));
  return result;
}

}  // namespace

Raster resize_triangle(const Raster& source, std::uint32_t width, std::uint32_t height) {
  Raster out;
  out.width = width;
  out.height = height;
  out.channels = source.channels;
  out.depth = source.depth;
  // Any depth other than 16 is read from samples8.
  if (source.depth == 16)
    out.samples16 = resample(source.samples16, source.width, source.height, source.channels, width, height, 65535.0f);
  else
    out.samples8 = resample(source.samples8, source.width, source.height, source.channels, width, height, 255.0f);
  return out;
}

std::vector<std::uint8_t> to_rgb8(const Raster& raster) {
  const std::size_t pixels = static_cast<std::size_t>(raster.width) * raster.height;
  std::vector<std::uint8_t> rgb(pixels * 3);
  auto sample = [&raster](std::size_t i) -> std::uint8_t {
    // Scales 16-bit to 8-bit with rounding: 65535 gives 255, 32768 gives 128, and 128 gives 0.
    if (raster.depth == 16) return static_cast<std::uint8_t>((raster.samples16[i] * 255u + 32767u) / 65535u);
    return raster.samples8[i];
  };
  // Eight-bit RGB already has the output layout, so its samples are returned as they are.
  if (raster.channels == 3 && raster.depth == 8) return raster.samples8;
  for (std::size_t p = 0; p < pixels; ++p) {
    if (raster.channels == 1) {
      const std::uint8_t grey = sample(p);
      // Grey is repeated into all three channels.
      rgb[p * 3] = rgb[p * 3 + 1] = rgb[p * 3 + 2] = grey;
    } else {
      for (int c = 0; c < 3; ++c) rgb[p * 3 + c] = sample(p * 3 + c);
    }
  }
  return rgb;
}

}  // namespace fq::ai
