#pragma once
// A stream read to its end without blocking the main loop: chunk by chunk,
// each answer on the thread-default main context, refused as soon as it runs
// past a cap, so that no more than the cap and one chunk is ever held.
#include <cstddef>
#include <functional>
#include <gio/gio.h>
#include <string>

namespace fq {

struct StreamRead {
  enum class End { Whole, TooLarge, Failed };
  End end = End::Whole;
  std::string bytes;  // the whole stream when `end` is Whole, else empty
  std::string error;  // why the stream could not be read, when Failed
};

// Holds a reference to `stream` until `done` has been called.
void read_stream_async(GInputStream* stream, std::size_t limit, std::function<void(StreamRead)> done);

}  // namespace fq
