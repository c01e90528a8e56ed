#include <gtest/gtest.h>

#include <thread>

#include "support/test_app.hpp"

namespace fq {
namespace {

using testing::TestApp;

TEST(DispatcherTest, UnknownCommandIsNotFound) {
  TestApp t;
  auto result = t.call("nope");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Command nope not found");
  EXPECT_EQ(t.call("App_info").error(), "Command App_info not found");
}

TEST(DispatcherTest, PluginCommandsNeedAGrantedPermission) {
  TestApp t;
  for (const char* refused : {"plugin:opener|open_url", "plugin:opener|open_path",
                              "plugin:window|set_size", "plugin:fs|read_file"}) {
    auto result = t.call(refused, {{"url", "https://example.com"}});
    ASSERT_FALSE(result) << refused;
    EXPECT_NE(result.error().get<std::string>().find("not allowed"), std::string::npos) << refused;
  }
  EXPECT_TRUE(t.opener->opened.empty());
  auto joined = t.call("plugin:path|join", {{"paths", {"/a", "b", "c.png"}}});
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, "/a/b/c.png");
}

TEST(DispatcherTest, AsyncCommandsRunOffTheCallingThreadAndAnswerArgErrors) {
  std::thread::id ran_on;
  TestApp t([&](AppBuilder& builder) {
    builder.invoke_handler([&](CommandTable& table) {
      table.add("probe_async", CommandMode::Async, [&](const CommandCall& call, Services&) {
        ran_on = std::this_thread::get_id();
        return ok(Args(call.name, call.args).get<std::string>("word"));
      });
    });
  });
  auto answered = t.call("probe_async", {{"word", "hi"}});
  ASSERT_TRUE(answered);
  EXPECT_EQ(*answered, "hi");
  EXPECT_NE(ran_on, std::this_thread::get_id());
  auto missing = t.call("probe_async");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "command probe_async missing required key word");
}

TEST(DispatcherTest, ResolvesTheDataFolderThroughThePathPlugin) {
  TestApp t;
  auto folder = t.call("plugin:path|resolve_directory", {{"directory", "appData"}});
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, t.data_dir().string());
}

}  // namespace
}  // namespace fq
