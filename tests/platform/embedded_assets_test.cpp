/*
 * Checks the embedded asset table built from the fixture dist folder. Each regular file must be
 * found under its "/"-rooted generic path and decompress to its exact bytes, and the table must
 * hold no extra entries. The script hash list must equal the hash source of the one script.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <openssl/evp.h>
#include <sstream>

#include "support/test_app.hpp"

namespace fq {
namespace {

// Builds a Content-Security-Policy hash source: the base64 SHA-256 digest in quotes; the 32 digest
// bytes encode to 44 characters, within the 64-byte buffer.
std::string sha256_source(const std::string& data) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char encoded[64];
  int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), n) + "'";
}

TEST(EmbeddedAssetsTest, EveryFileRoundTripsAndEachScriptHasItsHash) {
  const EmbeddedAssets& assets = testing::fixture_assets_table();
  const std::filesystem::path dist = FQ_FIXTURE_DIST;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string path = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
    const EmbeddedAsset* asset = assets.find(path);
    ASSERT_NE(asset, nullptr) << path;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream original;
    original << in.rdbuf();
    EXPECT_EQ(EmbeddedAssets::decompress(*asset), original.str()) << path;
    // The expected list has exactly one entry, so this holds only while the fixture has a single
    // .js file.
    if (path.ends_with(".js"))
      EXPECT_EQ(assets.script_hashes(), std::vector<std::string>{sha256_source(original.str())});
  }
  EXPECT_EQ(assets.all().size(), files);
  EXPECT_EQ(assets.find("/missing.js"), nullptr);
}

}  // namespace
}  // namespace fq
