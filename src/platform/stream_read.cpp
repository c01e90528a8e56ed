/*
 * Reads a GInputStream to its end through GLib's asynchronous reads. Each completion appends to
 * one growing string and then either asks for the next chunk or ends the read. A heap Reading
 * carries the state from call to call: it goes through GLib as a raw pointer and comes back into a
 * unique_ptr in each callback.
 */
#include "platform/stream_read.hpp"

#include <memory>

namespace fq {

namespace {

constexpr std::size_t kChunk = 256 * 1024;

struct Reading {
  GInputStream* stream;
  std::size_t limit;
  std::function<void(StreamRead)> done;
  std::string bytes;
  std::size_t filled = 0;  // bytes read so far; the rest of `bytes` is room for the next chunk
  ~Reading() { g_object_unref(stream); }
};

// Destroys the Reading, and so drops its stream reference, before `done` runs. Only Whole hands
// over the bytes.
void end(std::unique_ptr<Reading> reading, StreamRead::End how, std::string error = {}) {
  StreamRead result{how, {}, std::move(error)};
  if (how == StreamRead::End::Whole) result.bytes = std::move(reading->bytes);
  auto done = std::move(reading->done);
  reading.reset();
  done(std::move(result));
}

void next_chunk(std::unique_ptr<Reading> reading) {
  // Adds one chunk of room past the filled bytes. The callback shrinks the string back to what was
  // actually read.
  reading->bytes.resize(reading->filled + kChunk);
  char* room = reading->bytes.data() + reading->filled;
  Reading* raw = reading.release();
  g_input_stream_read_async(
      raw->stream, room, kChunk, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* stream, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
        GError* error = nullptr;
        const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, &error);
        if (n < 0) {
          std::string why = error->message;
          g_error_free(error);
          return end(std::move(reading), StreamRead::End::Failed, std::move(why));
        }
        reading->filled += static_cast<std::size_t>(n);
        reading->bytes.resize(reading->filled);
        // This check comes before the end-of-stream test, so a read that passes the limit is
        // refused even when it is the last one. At most limit plus one chunk is ever held.
        if (reading->filled > reading->limit) return end(std::move(reading), StreamRead::End::TooLarge);
        if (n == 0) return end(std::move(reading), StreamRead::End::Whole);
        next_chunk(std::move(reading));
      },
      raw);
}

}  // namespace

void read_stream_async(GInputStream* stream, std::size_t limit, std::function<void(StreamRead)> done) {
  next_chunk(std::unique_ptr<Reading>(new Reading{G_INPUT_STREAM(g_object_ref(stream)), limit, std::move(done)}));
}

}  // namespace fq
