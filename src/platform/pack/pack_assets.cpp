// Build tool: packs every file of the built interface into one blob of
// Brotli-compressed files plus a generated table, and computes one
// 'sha256-…' source per script file for the content-security policy.
// Fails when index.html carries an inline script, inline style or handler.
//
// usage: fq-pack-assets <dist dir> <out blob> <out .cpp> <out .S> <function name>
#include <algorithm>
#include <atomic>
#include <brotli/encode.h>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <openssl/evp.h>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/embedded_assets.hpp"
#include "platform/pack/inline_check.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The stored bytes are sent as they are to a browser that accepts Brotli, so
// they are packed once here at the highest quality, with a window as large as
// the file needs (browsers decode windows up to 16 MiB).
std::string compress(const std::string& path, const std::string& data) {
  int window = BROTLI_MIN_WINDOW_BITS;
  while (window < BROTLI_MAX_WINDOW_BITS && (std::size_t{1} << window) - 16 < data.size()) ++window;
  const std::string_view type = fq::content_type_for(path);
  const bool text = type.starts_with("text/") || type == "application/json" || type == "image/svg+xml";
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, window, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                             data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed for " + path);
  out.resize(size);
  return out;
}

struct Packed {
  std::string data;
  std::string compressed;
};

// Files are compressed side by side: the highest quality is slow on the
// engine's megabytes.
std::vector<Packed> pack_all(const fs::path& dist, const std::vector<std::string>& paths) {
  std::vector<Packed> packed(paths.size());
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto work = [&] {
    for (std::size_t i = next++; i < paths.size(); i = next++) {
      try {
        packed[i].data = read_file(dist / paths[i].substr(1));
        packed[i].compressed = compress(paths[i], packed[i].data);
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        failure = std::current_exception();
      }
    }
  };
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);
  return packed;
}

std::string sha256_base64(const std::string& data) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char encoded[64];
  int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return std::string(reinterpret_cast<char*>(encoded), n);
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: fq-pack-assets <dist> <blob> <table.cpp> <blob.S> <function>\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path blob_path = argv[2], cpp_path = argv[3], asm_path = argv[4];
  const std::string function = argv[5];

  if (!fs::is_regular_file(dist / "index.html")) {
    std::cerr << "fq-pack-assets: " << (dist / "index.html") << " is missing; build the interface first\n";
    return 1;
  }
  if (auto problem = fq::pack::inline_content_problem(read_file(dist / "index.html"))) {
    std::cerr << "fq-pack-assets: index.html holds " << *problem
              << "; the content-security policy allows none\n";
    return 1;
  }

  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    paths.push_back("/" + fs::relative(entry.path(), dist).generic_string());
  }
  std::sort(paths.begin(), paths.end());

  const std::vector<Packed> files = pack_all(dist, paths);
  std::ofstream blob(blob_path, std::ios::binary);
  std::ostringstream table, hashes;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    const std::string& data = files[i].data;
    const std::string& packed = files[i].compressed;
    blob.write(packed.data(), static_cast<std::streamsize>(packed.size()));
    table << "  {" << cpp_string(path) << ", fq::content_type_for(" << cpp_string(path)
          << "), {blob + " << offset << ", " << packed.size() << "}, " << data.size() << "},\n";
    offset += packed.size();
    if (path.ends_with(".js") || path.ends_with(".mjs"))
      hashes << "      \"'sha256-" << sha256_base64(data) << "'\",\n";
  }
  blob.close();

  const std::string symbol = "fq_blob_" + function;
  std::ofstream asm_out(asm_path);
  asm_out << "  .section .rodata\n  .global " << symbol << "\n  .balign 16\n"
          << symbol << ":\n  .incbin \"" << fs::absolute(blob_path).string() << "\"\n"
          << "  .byte 0\n  .section .note.GNU-stack,\"\",@progbits\n";

  std::ofstream cpp(cpp_path);
  cpp << "// Generated by fq-pack-assets from " << dist.filename().string() << ". Do not edit.\n"
      << "#include \"platform/embedded_assets.hpp\"\n\n"
      << "extern \"C\" const unsigned char " << symbol << "[];\n\n"
      << "namespace {\nconst unsigned char* const blob = " << symbol << ";\n"
      << "const fq::EmbeddedAsset table[] = {\n" << table.str() << "};\n}  // namespace\n\n"
      << "namespace fq {\nconst EmbeddedAssets& " << function << "() {\n"
      << "  static const EmbeddedAssets assets(table, {\n" << hashes.str() << "  });\n"
      << "  return assets;\n}\n}  // namespace fq\n";
  return 0;
}
