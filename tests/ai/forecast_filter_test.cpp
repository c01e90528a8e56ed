/*
 * Tests strip_forecasts, which splits text into sentences, drops each sentence holding a forecast
 * word of the given language and joins the rest with single spaces.
 */
#include <gtest/gtest.h>

#include "ai/forecast_filter.hpp"

namespace fq::ai {
namespace {

struct ForecastCase {
  const char* text;
  std::optional<std::string> language;
  const char* kept;
};

// The cases show that matching ignores case ("WILL RISE") and depends on more than the word alone:
// "as they might" is kept. Under "id" only Indonesian words count, so the English sentence
// survives. "ID" and no language both act like English. Every "." "?" and "!" ends a sentence, so
// "..." becomes ". . ." and "e.g." is split. Newlines and non-breaking spaces become single
// spaces, and a text without an ending mark is kept whole.
TEST(StripForecastsTest, KeepsOnlySentencesWithoutForecastWordsInEnglishAndIndonesian) {
  const std::optional<std::string> en = "en", id = "id", none = std::nullopt;
  const ForecastCase cases[] = {
        ForecastCase{"Price is at 1.0845. It will rise from here.", en, "Price is at 1.0845."},
        ForecastCase{"Gold likely tests 2,650. Support holds at 2,636.", en, "Support holds at 2,636."},
        ForecastCase{"The move was unexpected.", en, ""},
        ForecastCase{"Buyers might step in.", en, ""},
        ForecastCase{"Buyers stepped in, as they might.", en, "Buyers stepped in, as they might."},
        ForecastCase{"Might break higher.", en, ""},
        ForecastCase{"Price WILL RISE now. Range holds.", en, "Range holds."},
        ForecastCase{"Harga mungkin naik ke 2,650. The price will rise.", id, "The price will rise."},
        ForecastCase{"Harga mungkin naik ke 2,650. The price will rise.", en, "Harga mungkin naik ke 2,650."},
        ForecastCase{"Harga akan turun. Harga di support.", id, "Harga di support."},
        ForecastCase{"It will fall.", std::optional<std::string>("ID"), ""},
        ForecastCase{"It will fall. Flat.", none, "Flat."},
        ForecastCase{"First line\nSecond line", en, "First line Second line"},
        ForecastCase{"Range between 1.0840 and 1.0860!", en, "Range between 1.0840 and 1.0860!"},
        ForecastCase{"Wait...", en, "Wait. . ."},
        ForecastCase{"Really?!", en, "Really? !"},
        ForecastCase{"Levels e.g. 2,640 hold.", en, "Levels e. g. 2,640 hold."},
        ForecastCase{"No ending mark at all", en, "No ending mark at all"},
        ForecastCase{"", en, ""},
        ForecastCase{" \n\t ", en, ""},
        ForecastCase{"  Holds above the level.   ", en, "Holds above the level."},
        ForecastCase{"Über dem Hoch.\u00a0Ça tient.", en, "Über dem Hoch. Ça tient."}};
  for (const ForecastCase& c : cases) EXPECT_EQ(strip_forecasts(c.text, c.language), c.kept) << c.text;
}

}  // namespace
}  // namespace fq::ai
