#include "platform/sql/json_rows.hpp"

#include <cmath>
#include <fmt/format.h>
#include <iterator>

namespace fq::sql {

namespace {

void append(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_sequence(std::string_view text) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  std::size_t length;
  std::uint32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) length = 2, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4, min = 0x10000;
  else return 0;
  if (text.size() < length) return 0;
  std::uint32_t code = b0 & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

void append_json_string(std::vector<std::uint8_t>& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence(text.substr(i));
      if (length == 0) {
        append(out, "\xEF\xBF\xBD");
        ++i;
      } else {
        append(out, text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"': append(out, "\\\""); break;
      case '\\': append(out, "\\\\"); break;
      case '\n': append(out, "\\n"); break;
      case '\r': append(out, "\\r"); break;
      case '\t': append(out, "\\t"); break;
      case '\b': append(out, "\\b"); break;
      case '\f': append(out, "\\f"); break;
      default:
        if (c < 0x20) {
          const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          append(out, std::string_view(escaped, sizeof escaped));
        } else {
          out.push_back(c);
        }
    }
    ++i;
  }
  out.push_back('"');
}

JsonRowsWriter::JsonRowsWriter() { out_.push_back('['); }

void JsonRowsWriter::add(const Row& row) {
  const int columns = row.size();
  if (keys_.empty() && columns > 0) {
    for (int c = 0; c < columns; ++c) {
      std::vector<std::uint8_t> key;
      append_json_string(key, row.name(c));
      key.push_back(':');
      keys_.emplace_back(key.begin(), key.end());
    }
  }
  if (!first_) out_.push_back(',');
  first_ = false;
  out_.push_back('{');
  fmt::memory_buffer number;
  for (int c = 0; c < columns; ++c) {
    if (c > 0) out_.push_back(',');
    append(out_, keys_[c]);
    switch (row.type(c)) {
      case ColumnType::Integer:
        number.clear();
        fmt::format_to(std::back_inserter(number), "{}", row.integer(c));
        append(out_, std::string_view(number.data(), number.size()));
        break;
      case ColumnType::Real: {
        const double value = row.real(c);
        if (!std::isfinite(value)) {
          append(out_, "null");
          break;
        }
        number.clear();
        fmt::format_to(std::back_inserter(number), "{}", value);
        append(out_, std::string_view(number.data(), number.size()));
        break;
      }
      case ColumnType::Text: append_json_string(out_, row.text(c)); break;
      case ColumnType::Blob: {
        out_.push_back('[');
        bool first = true;
        for (auto byte : row.blob(c)) {
          if (!first) out_.push_back(',');
          first = false;
          number.clear();
          fmt::format_to(std::back_inserter(number), "{}", byte);
          append(out_, std::string_view(number.data(), number.size()));
        }
        out_.push_back(']');
        break;
      }
      case ColumnType::Null: append(out_, "null"); break;
    }
  }
  out_.push_back('}');
}

std::vector<std::uint8_t> JsonRowsWriter::finish() && {
  out_.push_back(']');
  return std::move(out_);
}

}  // namespace fq::sql
