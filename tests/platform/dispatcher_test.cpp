/*
 * Tests how the dispatcher answers calls made through TestApp. Unknown names and plugin commands
 * without a grant get error text, and Async handlers run off the calling thread. A handler that
 * throws RunAgainWhen is parked until the AsyncTurn it waits for is free, then run again without
 * holding a thread. A result finishing after the host is detached is dropped. AsyncTurn is also
 * tested alone as a single-holder turn whose waiters are all called back when it is given back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/async_turn.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

using testing::TestApp;

TEST(DispatcherTest, UnknownCommandIsNotFound) {
  TestApp t;
  auto result = t.call("nope");
  ASSERT_FALSE(result);
  // Lookup is case-sensitive, so App_info fails like any unknown name.
  EXPECT_EQ(result.error(), "Command nope not found");
  EXPECT_EQ(t.call("App_info").error(), "Command App_info not found");
}

TEST(DispatcherTest, PluginCommandsNeedAGrantedPermission) {
  TestApp t;
  for (const char* refused : {"plugin:opener|open_url", "plugin:opener|open_path",
                              "plugin:window|set_size", "plugin:fs|read_file"}) {
    auto result = t.call(refused, {{"url", "https://example.com"}});
    ASSERT_FALSE(result) << refused;
    // Only the phrase "not allowed" is checked; the rest of each refusal may differ per command.
    EXPECT_NE(result.error().get<std::string>().find("not allowed"), std::string::npos) << refused;
  }
  // No refused call reached the opener, while path join below needs no grant.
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
  // t.call returns only once the handler has answered, so ran_on is set by now.
  EXPECT_NE(ran_on, std::this_thread::get_id());
  auto missing = t.call("probe_async");
  ASSERT_FALSE(missing);
  // An ArgError thrown inside an async handler becomes the call's error text.
  EXPECT_EQ(missing.error(), "command probe_async missing required key word");
}

// A call whose body meets work under way runs again once that work ended,
// holding no thread meanwhile: more such calls than the runtime has threads
// leave room for any other command, and each is answered once, from its
// second run.
TEST(DispatcherTest, ACallThatMustWaitRunsAgainOnceTheWorkItWaitsForEnded) {
  AsyncTurn busy;
  std::atomic<int> runs = 0;
  TestApp t([&](AppBuilder& builder) {
    builder.invoke_handler([&](CommandTable& table) {
      for (auto mode : {CommandMode::Async, CommandMode::Sync}) {
        table.add(mode == CommandMode::Async ? "waits_async" : "waits_sync", mode, [&](const CommandCall&, Services&) {
          ++runs;
          // While busy is held, the handler throws instead of blocking; the thrown callback hands
          // the rerun to busy.when_free.
          if (!busy.try_take()) throw RunAgainWhen{[&](std::function<void()> again) { busy.when_free(std::move(again)); }};
          busy.give_back();
          return ok("ran");
        });
      }
      table.add("other", CommandMode::Async, [](const CommandCall&, Services&) { return ok("other"); });
    });
  });
  // The test takes the turn first, so all 64 calls meet it held.
  ASSERT_TRUE(busy.try_take());
  constexpr int kCalls = 64;
  std::vector<std::future<CommandResult>> waiting;
  for (int i = 0; i < kCalls; ++i)
    waiting.push_back(std::async(std::launch::async, [&t, i] { return t.call(i % 2 ? "waits_sync" : "waits_async"); }));
  // Every call has met the turn taken, and waits.
  for (int i = 0; i < 6000 && runs < kCalls; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(runs.load(), kCalls);
  auto other = std::async(std::launch::async, [&] { return t.call("other"); });
  // With all 64 calls parked, a new async call still gets a thread; a parked call that kept its
  // thread would make this time out.
  ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a waiting call holds a thread";
  EXPECT_EQ(*other.get(), "other");
  // No call is answered yet: a first run that met the held turn sends no answer.
  for (auto& call : waiting) EXPECT_EQ(call.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  busy.give_back();
  for (auto& call : waiting) EXPECT_EQ(*call.get(), "ran");
  // Each call ran at least twice: once refused, and once after give_back.
  EXPECT_GE(runs.load(), 2 * kCalls);
}

TEST(AsyncTurnTest, OneHolderAtATimeAndEveryoneWaitingIsToldWhenItIsFree) {
  AsyncTurn turn;
  int told = 0;
  turn.when_free([&] { ++told; });
  // when_free on a free turn calls back at once, on the calling thread.
  EXPECT_EQ(told, 1);  // free: at once
  ASSERT_TRUE(turn.try_take());
  EXPECT_FALSE(turn.try_take());
  turn.when_free([&] { ++told; });
  turn.when_free([&] { ++told; });
  auto blocked = std::async(std::launch::async, [&] {
    turn.take();
    turn.give_back();
  });
  EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // The two callbacks registered while the turn was taken have not run, and take() keeps the
  // helper thread blocked.
  EXPECT_EQ(told, 1);
  { HeldTurn held; }  // holds nothing
  turn.give_back();
  blocked.get();
  // give_back ran both waiting callbacks, and the helper took and released the turn, leaving it
  // free.
  EXPECT_EQ(told, 3);
  EXPECT_TRUE(turn.try_take());
}

// Counts what reaches it; stands for a host whose loop has ended.
class CountingHost final : public Host {
 public:
  std::atomic<int> posted = 0;
  // Posted work is counted and dropped; a nonzero count would show the dispatcher still reached a
  // host it was told had gone.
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
  // The completion callback only records whether any answer ever arrived.
  t.app->dispatcher().dispatch(CommandCall{"slow"}, [&](CommandResult) { answered = true; });

  started.get_future().wait();
  // The host is detached while slow is still blocked, before its result exists.
  t.app->services().attach_host(nullptr);
  CountingHost* gone = host.get();
  release.set_value();
  // After the release, slow can finish; its result then has no host to post to, so neither counter
  // may move.
  t.app->services().lazy_runtime().stop();
  EXPECT_EQ(gone->posted, 0);
  EXPECT_FALSE(answered);
}

TEST(DispatcherTest, ResolvesTheDataFolderThroughThePathPlugin) {
  TestApp t;
  auto folder = t.call("plugin:path|resolve_directory", {{"directory", "appData"}});
  ASSERT_TRUE(folder);
  // appData resolves to the test app's own data folder.
  EXPECT_EQ(*folder, t.data_dir().string());
}

}  // namespace
}  // namespace fq
