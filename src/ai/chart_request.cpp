/*
 * Turns the request records of the quick and the deep chart read into structs, then runs the front
 * half both reads share. Each screenshot path is resolved, all images are encoded in one blocking
 * job, and one provider call is made with caption-image pairs followed by the prompt. Record
 * errors surface as ArgError. Path, encoding and provider failures come back as the error string
 * of ask_about_charts, and the first one ends the run.
 */
#include "ai/chart_request.hpp"

#include <exception>
#include <filesystem>

#include "ai/chart_image.hpp"
#include "ai/record_reader.hpp"
#include "lib/screenshot_files.hpp"
#include "platform/services.hpp"

namespace fq::ai {

namespace {

std::vector<ChartImage> read_images(const Json& record) {
  std::vector<ChartImage> images;
  for (const Json& item : expect_list(required_field(record, "images"))) {
    const Json& image = expect_record(item, "ChartImage");
    images.push_back({text_field(image, "path"), text_field(image, "caption")});
  }
  return images;
}

ProviderConfig read_config(const Json& record) {
  ProviderConfig config;
  from_json(required_field(record, "config"), config);
  return config;
}

// Rethrows a RecordError from the reader as an ArgError with the same message; any other exception
// passes through unchanged. Fields are written into the target as they are read, so a failed read
// can leave it partly filled.
template <class F> void as_arg_error(F read) {
  try {
    read();
  } catch (const RecordError& e) {
    throw ArgError(e.what());
  }
}

}  // namespace

void from_json(const Json& value, AnalyzeRequest& request) {
  as_arg_error([&] {
    const Json& record = expect_record(value, "AnalyzeRequest");
    request.config = read_config(record);
    request.images = read_images(record);
    request.prompt = text_field(record, "prompt");
  });
}

void from_json(const Json& value, DeepReadRequest& request) {
  as_arg_error([&] {
    const Json& record = expect_record(value, "DeepReadRequest");
    request.config = read_config(record);
    request.images = read_images(record);
    request.prompt = text_field(record, "prompt");
    request.swing_ids = text_list_field(record, "swingIds");
    request.zone_ids = text_list_field(record, "zoneIds");
  });
}

std::uint32_t max_side_for(const ProviderConfig& config) {
  return config.local() ? kLocalMaxSide : kCloudMaxSide;
}

std::vector<MessagePart> chart_message_parts(const std::vector<ChartImage>& images,
                                             const std::vector<std::string>& jpegs, const std::string& prompt) {
  std::vector<MessagePart> parts;
  // Pairs run to the shorter list: 3 images with 2 encodings give caption, image, caption, image,
  // prompt, which is five parts; with no images only the prompt is sent.
  for (std::size_t i = 0; i < images.size() && i < jpegs.size(); ++i) {
    parts.push_back(MessagePart::text(images[i].caption));
    parts.push_back(MessagePart::image(jpegs[i]));
  }
  parts.push_back(MessagePart::text(prompt));
  return parts;
}

std::expected<std::string, std::string> ask_about_charts(Services& services, const ProviderContext& context,
                                                         const ProviderConfig& config,
                                                         const std::vector<ChartImage>& images,
                                                         const std::string& prompt, const char* system,
                                                         const Json& schema) {
  std::vector<std::filesystem::path> files;
  // Every path is resolved before any encoding starts, and the first path that screenshot_path
  // rejects ends the call with its message.
  for (const ChartImage& image : images) {
    auto file = screenshot_path(services.paths(), image.path);
    if (!file) return std::unexpected(file.error());
    files.push_back(std::move(*file));
  }
  const std::uint32_t max_side = max_side_for(config);
  std::expected<std::vector<std::string>, std::string> jpegs;
  try {
    jpegs = services.runtime()
                .spawn_blocking([files = std::move(files), max_side] { return encode_chart_images(files, max_side); })
                .get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string("the image preparation failed: ") + e.what());
  }
  if (!jpegs) return std::unexpected(jpegs.error());
  ProviderRequest request{0.2, config, system, chart_message_parts(images, *jpegs, prompt), schema};
  return call_provider(context, request);
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  auto elapsed = std::chrono::steady_clock::now() - start;
  // A negative span reads as 0; otherwise duration_cast truncates, so 1999.7 ms gives 1999.
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace fq::ai
