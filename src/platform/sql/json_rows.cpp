/*
 * Turns result rows into the text of a JSON array of objects, written straight into a TextBuffer.
 * The constructor opens the array, each add() appends one object, and finish() closes the array
 * and hands over the text, so it must be the last call. Column names are quoted once, from the
 * first row that has columns, and reused as the keys of every later row, so all rows are expected
 * to share that row's columns. Strings keep printable ASCII and valid UTF-8 as they are, escape
 * quotes, backslashes and control bytes, and replace each invalid byte with U+FFFD.
 */
#include "platform/sql/json_rows.hpp"

#include <charconv>
#include <cmath>
#include <fmt/compile.h>
#include <fmt/format.h>

namespace fq::sql {

namespace {

// Bytes that a JSON string can hold as they are: printable ASCII but '"' and '\\'.
constexpr bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_sequence(std::string_view text) {
  // The caller must pass non-empty text. Example, "é" = C3 A9: the lead byte gives length 2 and
  // min 0x80, the code starts as 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at
  // least 0x80, so 2 is returned.
  const auto b0 = static_cast<unsigned char>(text[0]);
  std::size_t length;
  std::uint32_t min;
  // Lead bytes 0xC0 and 0xC1 could only encode overlong forms, and 0xF5 and above only code points
  // past U+10FFFF, so they fall to 0.
  if (b0 >= 0xC2 && b0 <= 0xDF) length = 2, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4, min = 0x10000;
  else return 0;
  if (text.size() < length) return 0;
  // 0x7F >> length keeps the lead byte's payload bits: 5 for a 2-byte sequence, 4 for 3 bytes, 3
  // for 4 bytes.
  std::uint32_t code = b0 & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF and the
  // UTF-16 surrogate range.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Into a TextBuffer (answers) or a std::string (column names).
template <class Out> void write_json_string(Out& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && plain(static_cast<unsigned char>(text[run]))) ++run;
    if (run > i) {
      out.append(text.substr(i, run - i));
      i = run;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence(text.substr(i));
      // Only the one bad byte is replaced; scanning resumes at the next byte, so x'ff41' read as
      // text becomes U+FFFD followed by "A".
      if (length == 0) {
        out.append("\xEF\xBF\xBD");
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      default: {
        const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(std::string_view(escaped, sizeof escaped));
      }
    }
    ++i;
  }
  out.push_back('"');
}

}  // namespace

void append_json_string(TextBuffer& out, std::string_view text) { write_json_string(out, text); }

namespace {

void append_integer(TextBuffer& out, std::int64_t value) {
  // 20 bytes hold the longest int64 text, "-9223372036854775808", so to_chars cannot run out of
  // room; shrink_by then gives the unused tail back.
  char* at = out.extend(20);
  const auto written = std::to_chars(at, at + 20, value).ptr;
  out.shrink_by(static_cast<std::size_t>(at + 20 - written));
}

// fmt's "{}" is the shortest text that reads back as the same double.
void append_real(TextBuffer& out, double value) {
  char* at = out.extend(32);
  const char* written = fmt::format_to(at, FMT_COMPILE("{}"), value);
  out.shrink_by(static_cast<std::size_t>(at + 32 - written));
}

}  // namespace

JsonRowsWriter::JsonRowsWriter() { out_.push_back('['); }

void JsonRowsWriter::add(const Row& row) {
  const int columns = row.size();
  // Keys are built only once, from the first row that has columns.
  if (keys_.empty() && columns > 0) {
    for (int c = 0; c < columns; ++c) {
      std::string key;
      write_json_string(key, row.name(c));
      key.push_back(':');
      keys_.push_back(std::move(key));
    }
  }
  if (!first_) out_.push_back(',');
  first_ = false;
  out_.push_back('{');
  for (int c = 0; c < columns; ++c) {
    if (c > 0) out_.push_back(',');
    out_.append(keys_[static_cast<std::size_t>(c)]);
    switch (row.type(c)) {
      case ColumnType::Integer: append_integer(out_, row.integer(c)); break;
      case ColumnType::Real: {
        const double value = row.real(c);
        // JSON has no NaN or infinity, so 9e999, which SQLite reads as infinity, is written as
        // null.
        if (std::isfinite(value)) append_real(out_, value);
        else out_.append("null");
        break;
      }
      case ColumnType::Text: append_json_string(out_, row.text(c)); break;
      case ColumnType::Blob: {
        out_.push_back('[');
        bool first = true;
        // Each byte is written as a whole number, so x'00ff' becomes [0,255].
        for (auto byte : row.blob(c)) {
          if (!first) out_.push_back(',');
          first = false;
          append_integer(out_, byte);
        }
        out_.push_back(']');
        break;
      }
      case ColumnType::Null: out_.append("null"); break;
    }
  }
  out_.push_back('}');
}

std::string JsonRowsWriter::finish() && {
  out_.push_back(']');
  return out_.take();
}

}  // namespace fq::sql
