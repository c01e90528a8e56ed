#pragma once
// Tests of what pages of the browser host do to one journal: calls as a page
// makes them, each for the journal the page opened (its id, "" for none), on
// a test application whose journal is loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/journal_ids.hpp"
#include "support/test_app.hpp"

namespace fq::testing {

class JournalPageTest : public ::testing::Test {
 public:
  void SetUp() override;

  // The journal as it is now (waits while it is being replaced).
  std::string current();
  JournalIds& ids();
  std::filesystem::path screenshots() const { return app.data_dir() / "screenshots"; }
  std::filesystem::path backups() const { return app.root.path() / "home" / "Documents" / "Fern Quill Backups"; }

  CommandResult as_page(const std::string& page, const std::string& name, Json args = Json::object());
  // A small PNG for the month 2026/01.
  CommandResult save_shot(const std::string& page);
  CommandResult execute(const std::string& page, const std::string& query, Json values = Json::array());
  // The rows, as the page reads them.
  CommandResult select(const std::string& page, const std::string& query);
  CommandResult batch(const std::string& page, Json statements, Json more = Json::object());

  TestApp app;
};

}  // namespace fq::testing
