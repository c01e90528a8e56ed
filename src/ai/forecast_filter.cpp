/*
 * Splits a model text into sentences and drops each sentence that holds a forecast word. It uses
 * the Indonesian word list when the language is "id" and the English list for any other language
 * or none. Kept sentences are trimmed and joined with single spaces, so line breaks between them
 * are lost.
 */
#include "ai/forecast_filter.hpp"

#include <array>
#include <vector>

#include "ai/unicode_text.hpp"

namespace fq::ai {

namespace {

// The spaces are part of the entries: " might " needs a word on both sides.
constexpr std::array<std::string_view, 16> kForecastWordsEn = {
    "likely",    "probably",  "possibly",  "potential", " might ", " may be ", " may test", " may break",
    " may move", "will rise", "will fall", "will go",   "expect",  "forecast", "predict",  "next move"};
constexpr std::array<std::string_view, 7> kForecastWordsId = {
    "kemungkinan", "diperkirakan", "berpotensi", "mungkin", "akan naik", "akan turun", "prediksi"};

bool ends_sentence(char32_t c) { return c == '.' || c == '!' || c == '?' || c == '\n'; }

bool forecasts(const std::string& sentence, bool indonesian) {
  // Padding with spaces lets entries that start or end with a space match at the text's edges.
  // Matching is by substring, so "expect" also catches "expected" and "unexpected".
  const std::string test = " " + lower_case(sentence) + " ";
  auto found = [&test](std::string_view entry) { return test.find(entry) != std::string::npos; };
  if (indonesian) {
    for (auto entry : kForecastWordsId)
      if (found(entry)) return true;
    return false;
  }
  for (auto entry : kForecastWordsEn)
    if (found(entry)) return true;
  return false;
}

}  // namespace

std::string strip_forecasts(std::string_view text, const std::optional<std::string>& language) {
  const bool indonesian = language && *language == "id";
  const auto points = code_points(text);
  std::string kept;
  auto judge = [&](std::size_t from, std::size_t to) {
    const std::string sentence = utf8(points, from, to);
    const std::string trimmed = trim(sentence);
    if (trimmed.empty() || forecasts(sentence, indonesian)) return;
    if (!kept.empty()) kept += ' ';
    kept += trimmed;
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!ends_sentence(points[i])) continue;
    // The full stop of a price (1.0845) is not an end.
    if (i + 1 < points.size() && points[i + 1] >= '0' && points[i + 1] <= '9') continue;
    judge(start, i + 1);
    start = i + 1;
  }
  // Text after the last sentence end, or the whole text when there is no end, is judged as well.
  judge(start, points.size());
  return kept;
}

}  // namespace fq::ai
