/*
 * Tests read_stream_async on GIO streams: in-memory ones of several sizes around a byte cap, and a
 * directory descriptor whose reads fail. Each test drives the default main context until the
 * callback has delivered its StreamRead. It then checks how the read ended, the bytes it kept, how
 * far it read and that the stream was released.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <optional>

#include "platform/stream_read.hpp"

namespace fq {
namespace {

StreamRead read_all(GInputStream* stream, std::size_t limit) {
  std::optional<StreamRead> answer;
  // The callback fills the optional, and the loop below spins the default main context until it
  // has, so the callback must be dispatched on that context.
  read_stream_async(stream, limit, [&](StreamRead read) { answer = std::move(read); });
  while (!answer) g_main_context_iteration(nullptr, TRUE);
  return std::move(*answer);
}

GInputStream* memory(const std::string& bytes) {
  // The stream frees its own copy of the bytes with g_free, so it does not depend on the caller's
  // string staying alive.
  return g_memory_input_stream_new_from_data(g_memdup2(bytes.data(), bytes.size()), static_cast<gssize>(bytes.size()),
                                             g_free);
}

// Many chunks' worth, up to the cap and one byte past it, with bytes that a
// text copy would cut short.
TEST(StreamReadTest, ReadsWholeStreamsUpToTheCap) {
  constexpr std::size_t cap = 3 * 1024 * 1024 + 5;
  std::string at_cap(cap, 'x');
  at_cap[0] = '\0';
  at_cap[cap / 2] = '\xff';
  struct Case {
    const char* name;
    std::string bytes;
    StreamRead::End end;
  };
  const Case cases[] = {
      {"empty", "", StreamRead::End::Whole},
      {"small", "{\"a\":1}", StreamRead::End::Whole},
      {"at the cap", at_cap, StreamRead::End::Whole},
      {"one byte past it", at_cap + "y", StreamRead::End::TooLarge},
      {"far past it", std::string(4 * cap, 'z'), StreamRead::End::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GInputStream* stream = memory(c.bytes);
    const StreamRead read = read_all(stream, cap);
    EXPECT_EQ(read.end, c.end);
    EXPECT_EQ(read.bytes, c.end == StreamRead::End::Whole ? c.bytes : "");
    // Refused one chunk past the cap at the latest, not read to its end.
    EXPECT_LE(g_seekable_tell(G_SEEKABLE(stream)), static_cast<goffset>(cap + 256 * 1024));
    // The weak pointer sets `stream` to null when the object is finalized, so after this unref it
    // is null only if no other reference was still held.
    g_object_add_weak_pointer(G_OBJECT(stream), reinterpret_cast<gpointer*>(&stream));
    g_object_unref(stream);
    EXPECT_EQ(stream, nullptr) << "the reader kept the stream";
  }
}

TEST(StreamReadTest, AStreamThatFailsIsReportedAsSuch) {
  // Opening the root directory works, but read() on a directory descriptor fails with EISDIR, so
  // the stream reports an error.
  const int dir = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  // TRUE hands the descriptor to the stream, which closes it when it is closed or finalized.
  GInputStream* stream = g_unix_input_stream_new(dir, TRUE);
  const StreamRead read = read_all(stream, 1024);
  g_object_unref(stream);
  EXPECT_EQ(read.end, StreamRead::End::Failed);
  EXPECT_NE(read.error, "");
  EXPECT_EQ(read.bytes, "");
}

}  // namespace
}  // namespace fq
