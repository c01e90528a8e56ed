#include <gtest/gtest.h>

#include <atomic>
#include <future>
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

// Counts what reaches it; stands for a host whose loop has ended.
class CountingHost final : public Host {
 public:
  std::atomic<int> posted = 0;
  void post_main(std::function<void()>) override { ++posted; }
  void request_restart() override {}
  std::expected<void, std::string> set_zoom(std::string_view, double) override { return {}; }
};

TEST(DispatcherTest, WorkFinishingAfterTheHostLeftIsNotPostedToIt) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  TestApp t([&](AppBuilder& builder) {
    builder.invoke_handler([&](CommandTable& table) {
      table.add("slow", CommandMode::Async, [&](const CommandCall&, Services&) {
        started.set_value();
        released.wait();
        return ok("done");
      });
    });
  });
  auto host = std::make_unique<CountingHost>();
  t.app->services().attach_host(host.get());
  std::atomic<bool> answered = false;
  t.app->dispatcher().dispatch(CommandCall{"slow"}, [&](CommandResult) { answered = true; });

  started.get_future().wait();
  t.app->services().attach_host(nullptr);
  CountingHost* gone = host.get();
  release.set_value();
  t.app->services().lazy_runtime().stop();
  EXPECT_EQ(gone->posted, 0);
  EXPECT_FALSE(answered);
}

TEST(DispatcherTest, ResolvesTheDataFolderThroughThePathPlugin) {
  TestApp t;
  auto folder = t.call("plugin:path|resolve_directory", {{"directory", "appData"}});
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, t.data_dir().string());
}

}  // namespace
}  // namespace fq
