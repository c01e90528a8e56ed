// Who owns the journal in the data folder: ids in marker files, the claim,
// the forget after a deletion, and the switch carried out at start-up.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "account/auth.hpp"
#include "account_data/account_id.hpp"
#include "account_data/account_switch.hpp"
#include "account_data/local_data.hpp"
#include "account_data/local_data_state.hpp"
#include "ai/api_keys.hpp"
#include "ai/key_switch.hpp"
#include "lib/setup_app.hpp"
#include "platform/keychain_access.hpp"
#include "support/journal_files.hpp"
#include "support/sql_files.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

namespace fs = std::filesystem;

constexpr const char* kA = "aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa";
constexpr const char* kB = "bbbbbbbb-2222-4222-8222-bbbbbbbbbbbb";

void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool present_entry(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// A journal whose every entry names its account, so moves can be checked.
void make_journal(const fs::path& folder, const std::string& tag) {
  write_file(folder / "fernquill.db", "db " + tag);
  write_file(folder / "fernquill.db-wal", "wal " + tag);
  write_file(folder / "fernquill.db-shm", "shm " + tag);
  write_file(folder / "screenshots" / "2026" / "03" / "a.png", "png " + tag);
}

void expect_journal(const fs::path& folder, const std::string& tag) {
  EXPECT_EQ(read_file(folder / "fernquill.db"), "db " + tag) << folder;
  EXPECT_EQ(read_file(folder / "fernquill.db-wal"), "wal " + tag) << folder;
  EXPECT_EQ(read_file(folder / "fernquill.db-shm"), "shm " + tag) << folder;
  EXPECT_EQ(read_file(folder / "screenshots" / "2026" / "03" / "a.png"), "png " + tag) << folder;
}

// A owns the journal in `data`, B has one parked there, and a switch to B is pending.
void pending_switch_to_b(const fs::path& data) {
  write_file(data / "account-owner", kA);
  write_file(data / "account-switch", kB);
  make_journal(data, "a");
  make_journal(data / "accounts" / kB, "b");
}

TEST(AccountIdFileTest, ReadsOnlyWellFormedIds) {
  testing::TempDir dir;
  struct Case {
    std::string content;
    std::optional<std::string> id;
  };
  const std::vector<Case> cases = {
      {"AAAAAAAA-1111-4111-8111-AAAAAAAAAAAA", kA},
      {std::string(kA) + "\n", kA},
      {"  " + std::string(kA) + " \t", kA},
      {std::string(36, '-'), std::string(36, '-')},
      {std::string(kA).substr(1), std::nullopt},
      {std::string(kA) + "a", std::nullopt},
      {"", std::nullopt},
      {"gaaaaaaa-1111-4111-8111-aaaaaaaaaaaa", std::nullopt},
      {std::string("\xff\xfe") + std::string(kA).substr(2), std::nullopt},
  };
  for (const Case& c : cases) {
    write_file(dir.path() / "id", c.content);
    EXPECT_EQ(read_account_id_file(dir.path() / "id"), c.id) << c.content;
  }
  EXPECT_EQ(read_account_id_file(dir.path() / "missing"), std::nullopt);
  EXPECT_EQ(read_account_marker(dir.path()), std::nullopt);
}

TEST(ClaimTest, ClaimsSwitchesOrFindsTheSameOwner) {
  testing::TempDir dir;
  const fs::path data = dir.path() / "new" / "data";
  EXPECT_EQ(claim_local_data(data, "AAAAAAAA-1111-4111-8111-AAAAAAAAAAAA"), ClaimOutcome::Claimed);
  EXPECT_EQ(read_file(data / "account-owner"), kA);

  EXPECT_EQ(claim_local_data(data, kB), ClaimOutcome::Switch);
  EXPECT_EQ(read_file(data / "account-switch"), kB);
  EXPECT_EQ(read_file(data / "account-owner"), kA);

  write_file(data / "account-owner", std::string("AAAAAAAA-1111-4111-8111-AAAAAAAAAAAA\n"));
  EXPECT_EQ(claim_local_data(data, kA), ClaimOutcome::Same);
  EXPECT_FALSE(fs::exists(data / "account-switch"));  // the pending switch is dropped
}

// Signing in again after another account deleted itself here: the empty
// journal it left without owner must not be claimed over this account's own
// parked journal.
TEST(ClaimTest, AnEmptyJournalWithoutOwnerGivesWayToTheAccountsParkedJournal) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> here;
    std::string parked_for;
    ClaimOutcome outcome;
  };
  auto journal = [](const std::string& script) {
    return [script](const fs::path& data) { testing::exec(*testing::make_journal_file(data / "fernquill.db", 7), script); };
  };
  const std::vector<Case> cases = {
      {"no journal", [](const fs::path&) {}, kA, ClaimOutcome::Switch},
      {"erased journal", journal("SELECT 1"), kA, ClaimOutcome::Switch},
      {"a trade", journal("INSERT INTO trades (opened_at, direction, entry) VALUES ('t', 'BUY', 1)"), kA,
       ClaimOutcome::Claimed},
      {"a candle", journal("INSERT INTO candles VALUES ('XAUUSD', 'H1', 1, 1, 1, 1, 1, NULL)"), kA, ClaimOutcome::Claimed},
      {"a screenshot file", [](const fs::path& data) { write_file(data / "screenshots" / "2026" / "a.png", "png"); }, kA,
       ClaimOutcome::Claimed},
      {"another account parked", journal("SELECT 1"), kB, ClaimOutcome::Claimed},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const fs::path data = dir.path() / "data";
    make_journal(data / "accounts" / c.parked_for, "parked");
    c.here(data);
    EXPECT_EQ(claim_local_data(data, kA), c.outcome) << c.name;
    if (c.outcome != ClaimOutcome::Switch) continue;
    EXPECT_FALSE(fs::exists(data / "account-owner")) << c.name;
    // The next start brings the parked journal back.
    SwitchReport report = carry_out_pending_switch(data);
    EXPECT_TRUE(report.completed) << c.name;
    expect_journal(data, "parked");
    EXPECT_EQ(read_file(data / "account-owner"), kA);
    EXPECT_EQ(claim_local_data(data, kA), ClaimOutcome::Same) << c.name;
  }
}

struct LocalDataApp {
  std::shared_ptr<Auth> auth = std::make_shared<Auth>();
  std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
  std::shared_ptr<LocalDataState> state = std::make_shared<LocalDataState>();
  testing::TestApp app{[this](AppBuilder& builder) {
    auth->session_store = std::make_shared<KeychainSessionStore>(keychain);
    builder.manage(auth).manage(state);
  }};
  fs::path backups() const { return app.root.path() / "home" / "Documents" / "Fern Quill Backups"; }
  void sign_in(const std::string& id) { auth->session = Session{"t", "r", ~0ull, {id, "x@example.com", {}}, false}; }
};

TEST(ClaimTest, CommandLabelsUnlabelledBackupsForTheFirstOwner) {
  LocalDataApp local;
  EXPECT_EQ(local.app.call("local_data_claim").error(), "Not signed in.");
  local.sign_in("not-an-id");
  EXPECT_EQ(local.app.call("local_data_claim").error(), "Unexpected account id.");

  write_file(local.backups() / "2026-03-07 1405" / "fernquill.db", "x");
  write_file(local.backups() / "broken" / ".account", "garbage");
  write_file(local.backups() / "theirs" / ".account", kB);
  local.sign_in(kA);
  EXPECT_EQ(*local.app.call("local_data_claim"), "claimed");
  EXPECT_EQ(read_file(local.backups() / "2026-03-07 1405" / ".account"), kA);
  EXPECT_EQ(read_file(local.backups() / "broken" / ".account"), kA);
  EXPECT_EQ(read_file(local.backups() / "theirs" / ".account"), kB);
  EXPECT_EQ(*local.app.call("local_data_claim"), "same");
}

TEST(ClaimTest, AFailedSwitchThisRunIsReportedInsteadOfAnotherRestart) {
  LocalDataApp local;
  write_file(local.app.data_dir() / "account-owner", kA);
  local.state->switch_failure = "Permission denied";
  local.sign_in(kB);
  EXPECT_EQ(local.app.call("local_data_claim").error(), "Could not switch account data: Permission denied");
}

TEST(ForgetTest, RemovesOnlyTheDeletedAccountsData) {
  LocalDataApp local;
  const fs::path data = local.app.data_dir();
  write_file(data / "account-owner", kA);
  make_journal(data / "accounts" / kA, "a");
  make_journal(data / "accounts" / (std::string(kA) + "-2"), "a2");
  write_file(local.backups() / "mine" / ".account", "AAAAAAAA-1111-4111-8111-AAAAAAAAAAAA");
  write_file(local.backups() / "theirs" / ".account", kB);
  write_file(local.backups() / "unlabelled" / "fernquill.db", "x");

  // Only the account this run deleted may be forgotten.
  EXPECT_EQ(local.app.call("local_data_forget", {{"accountId", kA}}).error(), "Unexpected account id.");
  EXPECT_EQ(local.app.call("local_data_forget", {{"accountId", "x"}}).error(), "Unexpected account id.");
  EXPECT_TRUE(fs::exists(data / "accounts" / kA));

  local.auth->deleted_account_id = kA;
  // An unerased journal keeps its owner: it must not pass to the next account.
  make_journal(data, "live");
  auto kept = local.app.call("local_data_forget", {{"accountId", kA}});
  ASSERT_FALSE(kept);
  EXPECT_TRUE(fs::exists(data / "account-owner"));

  fs::remove_all(data / "screenshots");
  fs::remove(data / "fernquill.db");
  auto removed = local.app.call("local_data_forget", {{"accountId", "AAAAAAAA-1111-4111-8111-AAAAAAAAAAAA"}});
  ASSERT_TRUE(removed) << removed.error().dump();
  EXPECT_EQ(*removed, 0);  // the matching backup went on the first call
  EXPECT_FALSE(fs::exists(data / "account-owner"));
  EXPECT_FALSE(fs::exists(data / "accounts" / kA));
  EXPECT_TRUE(fs::exists(data / "accounts" / (std::string(kA) + "-2")));
  EXPECT_FALSE(fs::exists(local.backups() / "mine"));
  EXPECT_TRUE(fs::exists(local.backups() / "theirs"));
  EXPECT_TRUE(fs::exists(local.backups() / "unlabelled"));
}

TEST(SwitchTest, ParksTheOwnersJournalAndBringsTheTargetsBack) {
  testing::TempDir dir;
  const fs::path data = dir.path();
  pending_switch_to_b(data);
  make_journal(data / "accounts" / kA, "older a");  // taken: parks under the "-2" name
  std::vector<std::string> renamed;
  SwitchReport report = carry_out_pending_switch(data, {.rename = [&](const fs::path& from, const fs::path& to) {
                                                     renamed.push_back(from.filename().string());
                                                     return rename_entry(from, to);
                                                   }});
  EXPECT_TRUE(report.completed);
  EXPECT_FALSE(report.failure);
  EXPECT_EQ(report.former_owner, kA);
  EXPECT_EQ(report.target, kB);
  expect_journal(data, "b");
  expect_journal(data / "accounts" / (std::string(kA) + "-2"), "a");
  expect_journal(data / "accounts" / kA, "older a");
  EXPECT_FALSE(fs::exists(data / "accounts" / kB));
  EXPECT_EQ(read_file(data / "account-owner"), kB);
  EXPECT_FALSE(fs::exists(data / "account-switch"));
  const std::vector<std::string> order = {"fernquill.db", "fernquill.db-wal", "fernquill.db-shm", "screenshots"};
  std::vector<std::string> twice = order;
  twice.insert(twice.end(), order.begin(), order.end());
  EXPECT_EQ(renamed, twice);
}

TEST(SwitchTest, AJournalWithoutOwnerIsParkedAsUnclaimed) {
  testing::TempDir dir;
  const fs::path data = dir.path();
  write_file(data / "account-switch", kB);
  make_journal(data, "none");
  make_journal(data / "accounts" / "unclaimed", "earlier");
  SwitchReport report = carry_out_pending_switch(data);
  EXPECT_TRUE(report.completed);
  EXPECT_EQ(report.former_owner, std::nullopt);
  expect_journal(data / "accounts" / "unclaimed-2", "none");
  EXPECT_FALSE(has_journal_data(data));  // B never had a journal here: a new one starts
  EXPECT_EQ(read_file(data / "account-owner"), kB);
}

TEST(SwitchTest, NothingMovesWithoutAValidPendingSwitch) {
  testing::TempDir dir;
  const fs::path data = dir.path();
  write_file(data / "account-owner", kA);
  write_file(data / "account-switch", "garbage");
  make_journal(data, "a");
  EXPECT_FALSE(carry_out_pending_switch(data).completed);
  EXPECT_FALSE(fs::exists(data / "account-switch"));
  write_file(data / "account-switch", "AAAAAAAA-1111-4111-8111-AAAAAAAAAAAA");
  EXPECT_FALSE(carry_out_pending_switch(data).completed);
  EXPECT_FALSE(fs::exists(data / "account-switch"));
  expect_journal(data, "a");
}

TEST(SwitchTest, AFailedRenameIsRolledBackAndTheSwitchStaysPending) {
  // Fail the n-th rename: while parking (3) and while bringing back (6).
  for (int failing : {3, 6}) {
    testing::TempDir dir;
    const fs::path data = dir.path();
    pending_switch_to_b(data);
    int calls = 0;
    SwitchReport report = carry_out_pending_switch(data, {.rename = [&](const fs::path& from, const fs::path& to) {
                                                       if (++calls == failing)
                                                         return std::make_error_code(std::errc::permission_denied);
                                                       return rename_entry(from, to);
                                                     }});
    EXPECT_FALSE(report.completed) << failing;
    ASSERT_TRUE(report.failure) << failing;
    EXPECT_FALSE(report.journal_unsafe);
    expect_journal(data, "a");
    expect_journal(data / "accounts" / kB, "b");
    EXPECT_EQ(read_file(data / "account-owner"), kA);
    EXPECT_EQ(read_file(data / "account-switch"), kB);
  }
}

// A kill -9 while a switch runs, injected after the n-th change on disk: the
// process is gone with nothing of its memory, and the next start must find
// every journal whole where it belongs.
struct Killed {};
SwitchHooks kill_at(int n, RenameEntry rename = rename_entry) {
  auto steps = std::make_shared<int>(0);
  return {.rename = std::move(rename), .step = [steps, n](std::string_view) {
            if (++*steps == n) throw Killed{};
          }};
}

// Kills at step n of the switch; false once n is past its last step.
bool switch_killed_at(const fs::path& data, int n, RenameEntry rename = rename_entry) {
  try {
    carry_out_pending_switch(data, kill_at(n, std::move(rename)));
    return false;
  } catch (const Killed&) {
    return true;
  }
}

TEST(SwitchTest, AKillAtAnyStepIsFinishedAtTheNextStart) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    testing::TempDir dir;
    const fs::path data = dir.path();
    pending_switch_to_b(data);
    if (!switch_killed_at(data, n)) break;

    SwitchReport next = carry_out_pending_switch(data);
    EXPECT_TRUE(next.completed);  // the AI keys follow at this start
    EXPECT_EQ(next.former_owner, kA);
    EXPECT_EQ(next.target, kB);
    EXPECT_FALSE(next.failure);
    expect_journal(data, "b");
    expect_journal(data / "accounts" / kA, "a");
    EXPECT_FALSE(fs::exists(data / "accounts" / (std::string(kA) + "-2")));
    EXPECT_EQ(read_file(data / "account-owner"), kB);
    EXPECT_FALSE(fs::exists(data / "account-switch"));
    EXPECT_FALSE(fs::exists(data / kSwitchStepsFile));
    EXPECT_FALSE(carry_out_pending_switch(data).completed);  // and nothing more at the start after

    // Back to A, cut at the same step: A finds all of its journal.
    ASSERT_EQ(claim_local_data(data, kA), ClaimOutcome::Switch);
    if (switch_killed_at(data, n)) EXPECT_TRUE(carry_out_pending_switch(data).completed);
    expect_journal(data, "a");
    expect_journal(data / "accounts" / kB, "b");
    EXPECT_EQ(read_file(data / "account-owner"), kA);
  }
}

TEST(SwitchTest, AKillWhileAFailedSwitchIsUndoneIsUndoneAtTheNextStartAndTheSwitchTriedAgain) {
  auto deny_third = [] {
    auto calls = std::make_shared<int>(0);
    return [calls](const fs::path& from, const fs::path& to) {
      if (++*calls == 3) return std::make_error_code(std::errc::permission_denied);
      return rename_entry(from, to);
    };
  };
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    testing::TempDir dir;
    const fs::path data = dir.path();
    pending_switch_to_b(data);
    if (!switch_killed_at(data, n, deny_third())) break;
    EXPECT_TRUE(carry_out_pending_switch(data).completed);
    expect_journal(data, "b");
    expect_journal(data / "accounts" / kA, "a");
    EXPECT_EQ(read_file(data / "account-owner"), kB);
    EXPECT_FALSE(fs::exists(data / kSwitchStepsFile));
  }
}

// The AI keys of a switch from A to B, as the keyring holds them: A uses an
// OpenAI and a Gemini key, B had an Anthropic and a Gemini key parked.
void keys_of_a_in_use(MemoryKeychain& keys) {
  ASSERT_TRUE(keys.set(ai::kKeyService, "ai-key-openai", "sk-a"));
  ASSERT_TRUE(keys.set(ai::kKeyService, "ai-key-gemini", "g-a"));
  ASSERT_TRUE(keys.set(ai::kKeyService, std::string("ai-key-anthropic@") + kB, "an-b"));
  ASSERT_TRUE(keys.set(ai::kKeyService, std::string("ai-key-gemini@") + kB, "g-b"));
}

// Every key entry of the four kinds: in use, parked for A, parked for B.
std::map<std::string, std::string> key_entries(MemoryKeychain& keys) {
  std::map<std::string, std::string> entries;
  for (const char* kind : ai::kKeyedKinds)
    for (const std::string& suffix : {std::string(), "@" + std::string(kA), "@" + std::string(kB)}) {
      const std::string name = std::string("ai-key-") + kind + suffix;
      if (auto secret = keys.peek(ai::kKeyService, name)) entries[name] = *secret;
    }
  return entries;
}

const std::map<std::string, std::string> kKeysOfBInUse = {
    {"ai-key-anthropic", "an-b"},
    {"ai-key-gemini", "g-b"},
    {std::string("ai-key-gemini@") + kA, "g-a"},
    {std::string("ai-key-openai@") + kA, "sk-a"},
};

// The keyring as the program sees it: its n-th call ends the process (before
// or after the call took effect), or fails, as a keyring that went away would.
class CutKeychain final : public Keychain {
 public:
  enum class Cut { KillBefore, KillAfter, Fail };
  CutKeychain(std::shared_ptr<Keychain> keys, int at, Cut cut) : keys_(std::move(keys)), at_(at), cut_(cut) {}
  bool hit() const { return calls_ >= at_; }

  std::expected<std::optional<std::string>, std::string> get(const std::string& service,
                                                             const std::string& entry) override {
    return call([&] { return keys_->get(service, entry); });
  }
  std::expected<void, std::string> set(const std::string& service, const std::string& entry,
                                       const std::string& secret) override {
    return call([&] { return keys_->set(service, entry, secret); });
  }
  std::expected<void, std::string> remove(const std::string& service, const std::string& entry) override {
    return call([&] { return keys_->remove(service, entry); });
  }

 private:
  template <class F> auto call(F run) -> decltype(run()) {
    if (++calls_ != at_) return run();
    if (cut_ == Cut::Fail) return std::unexpected(std::string("Secret Service: the keyring went away"));
    if (cut_ == Cut::KillBefore) throw Killed{};
    run();
    throw Killed{};
  }

  std::shared_ptr<Keychain> keys_;
  int at_;
  Cut cut_;
  int calls_ = 0;
};

// A program whose starts share one data folder and one keyring.
struct KeysApp {
  std::shared_ptr<MemoryKeychain> keys = std::make_shared<MemoryKeychain>();
  std::shared_ptr<KeychainAccess> access = std::make_shared<KeychainAccess>(KeychainAccess{keys});
  std::shared_ptr<LocalDataState> state = std::make_shared<LocalDataState>();
  std::shared_ptr<SetAsideKeys> set_aside = std::make_shared<SetAsideKeys>();
  testing::TestApp app{[this](AppBuilder& builder) { builder.manage(access).manage(state).manage(set_aside); }};
  fs::path data() const { return app.data_dir(); }

  // One start, with `keyring` as what the program reaches of the keyring.
  std::expected<void, std::string> start(std::shared_ptr<Keychain> keyring) {
    access->keychain = std::move(keyring);
    state->switch_failure.reset();
    set_aside->kinds.clear();
    return setup_app(app.app->services());
  }
  std::expected<void, std::string> start() { return start(keys); }
  CommandResult call(const std::string& name, std::string_view kind) {
    return app.call(name, {{"provider", std::string(kind)}});
  }
};

TEST(KeySwitchTest, AKillDuringTheKeysMoveIsFinishedAtTheNextStart) {
  for (auto cut : {CutKeychain::Cut::KillBefore, CutKeychain::Cut::KillAfter}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(::testing::Message() << "kill " << (cut == CutKeychain::Cut::KillAfter ? "after" : "at")
                                      << " keyring call " << n);
      KeysApp program;
      keys_of_a_in_use(*program.keys);
      write_file(program.data() / "account-owner", kA);
      write_file(program.data() / "account-switch", kB);
      auto cut_keyring = std::make_shared<CutKeychain>(program.keys, n, cut);
      bool killed = false;
      try {
        (void)program.start(cut_keyring);
      } catch (const Killed&) {
        killed = true;
      }
      if (!killed) break;

      ASSERT_TRUE(program.start());
      EXPECT_EQ(key_entries(*program.keys), kKeysOfBInUse);
      EXPECT_EQ(read_file(program.data() / "account-owner"), kB);
      EXPECT_FALSE(present_entry(program.data() / kSwitchStepsFile));
      EXPECT_EQ(*program.call("has_api_key", "openai"), false);  // A's key is not B's
      EXPECT_EQ(*program.call("has_api_key", "anthropic"), true);
      ASSERT_TRUE(program.start());  // and a later start changes nothing
      EXPECT_EQ(key_entries(*program.keys), kKeysOfBInUse);
    }
  }
}

TEST(KeySwitchTest, KeysTheKeyringWouldNotMoveAreHeldBackUntilALaterStartMovesThem) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE(::testing::Message() << "keyring call " << n << " fails");
    KeysApp program;
    keys_of_a_in_use(*program.keys);
    write_file(program.data() / "account-owner", kA);
    write_file(program.data() / "account-switch", kB);
    auto failing = std::make_shared<CutKeychain>(program.keys, n, CutKeychain::Cut::Fail);
    ASSERT_TRUE(program.start(failing));
    if (!failing->hit()) break;
    EXPECT_EQ(read_file(program.data() / "account-owner"), kB);  // the journal is B's
    // Whatever key is in use now may still be A's: B neither reads nor replaces it.
    for (const char* kind : ai::kKeyedKinds) {
      auto has = program.call("has_api_key", kind);
      ASSERT_FALSE(has) << kind << " " << has->dump();
      EXPECT_EQ(has.error().get<std::string>().rfind("Could not switch AI keys: ", 0), 0u);
    }
    EXPECT_FALSE(program.app.call("set_api_key", {{"provider", "openai"}, {"key", "sk-b"}}));
    EXPECT_FALSE(program.call("delete_api_key", "gemini"));

    ASSERT_TRUE(program.start());
    EXPECT_EQ(key_entries(*program.keys), kKeysOfBInUse);
    EXPECT_FALSE(present_entry(program.data() / kSwitchStepsFile));
    EXPECT_EQ(*program.call("has_api_key", "openai"), false);
  }
}

// With no keyring at all for a while, the keys of every switch meanwhile wait
// in order, and move once it is back.
TEST(KeySwitchTest, KeysWaitingForTheKeyringFollowEveryLaterSwitch) {
  KeysApp program;
  keys_of_a_in_use(*program.keys);
  const auto keys_of_a = key_entries(*program.keys);
  auto no_keyring = std::make_shared<MemoryKeychain>();
  no_keyring->fail_with("Secret Service: not provided");
  write_file(program.data() / "account-owner", kA);
  write_file(program.data() / "account-switch", kB);
  ASSERT_TRUE(program.start(no_keyring));
  EXPECT_EQ(read_file(program.data() / "account-owner"), kB);
  ASSERT_EQ(claim_local_data(program.data(), kA), ClaimOutcome::Switch);
  ASSERT_TRUE(program.start(no_keyring));
  EXPECT_EQ(read_file(program.data() / "account-owner"), kA);
  ASSERT_EQ(claim_local_data(program.data(), kB), ClaimOutcome::Switch);
  ASSERT_TRUE(program.start(no_keyring));
  ASSERT_TRUE(program.start());
  EXPECT_EQ(key_entries(*program.keys), kKeysOfBInUse);
  EXPECT_FALSE(present_entry(program.data() / kSwitchStepsFile));

  ASSERT_EQ(claim_local_data(program.data(), kA), ClaimOutcome::Switch);
  ASSERT_TRUE(program.start());
  EXPECT_EQ(key_entries(*program.keys), keys_of_a);
}

// The log holds trades the database file does not have yet (the program was
// killed or stopped before a checkpoint): they must travel with the database.
TEST(SwitchTest, TradesStillInTheWriteAheadLogSurviveAKillAtAnyStep) {
  testing::TempDir source;
  {
    auto live = testing::make_journal_file(source.path() / "fernquill.db", 7);
    testing::exec(*live, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0");
    for (int i = 0; i < 3; ++i)
      testing::exec(*live, "INSERT INTO trades (opened_at, direction, entry, notes) VALUES ('t', 'BUY', 1, 'latest')");
    // The files as a kill leaves them, taken while the connection is open.
    fs::create_directories(source.path() / "killed");
    for (const char* entry : {"fernquill.db", "fernquill.db-wal", "fernquill.db-shm"})
      fs::copy_file(source.path() / entry, source.path() / "killed" / entry);
  }
  auto latest_trades = [](const fs::path& folder) {
    testing::TempDir copy;
    for (const char* entry : {"fernquill.db", "fernquill.db-wal", "fernquill.db-shm"})
      if (fs::exists(folder / entry)) fs::copy_file(folder / entry, copy.path() / entry);
    return testing::scalar(*testing::open_file(copy.path() / "fernquill.db"),
                           "SELECT COUNT(*) FROM trades WHERE notes = 'latest'");
  };
  ASSERT_EQ(latest_trades(source.path() / "killed"), 3);
  {
    testing::TempDir db_alone;
    fs::copy_file(source.path() / "killed" / "fernquill.db", db_alone.path() / "fernquill.db");
    ASSERT_EQ(latest_trades(db_alone.path()), 0);  // without its log the trades are gone
  }

  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    testing::TempDir dir;
    const fs::path data = dir.path();
    fs::copy(source.path() / "killed", data);
    write_file(data / "account-owner", kA);
    write_file(data / "account-switch", kB);
    make_journal(data / "accounts" / kA, "older a");  // so the journal parks under the "-2" name
    make_journal(data / "accounts" / kB, "b");
    const bool killed = switch_killed_at(data, n);
    if (killed) carry_out_pending_switch(data);
    EXPECT_EQ(latest_trades(data / "accounts" / (std::string(kA) + "-2")), 3);
    EXPECT_FALSE(fs::exists(data / "accounts" / (std::string(kA) + "-3")));
    expect_journal(data, "b");
    if (!killed) break;
  }
}

// Every entry below `root` with its content ("/" for a folder, "-> x" for a link).
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = fs::relative(it->path(), root).string();
    if (it->is_symlink()) entries[name] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) entries[name] = "/";
    else entries[name] = read_file(it->path());
  }
  return entries;
}

// Steps that hold no switch, as a crash of the disk, another program or an
// older mistake may leave them; each writes itself at `file`.
struct DamagedSteps {
  std::string name;
  std::function<void(const fs::path& file)> make;
};

std::vector<DamagedSteps> damaged_steps() {
  auto text = [](std::string content) { return [content](const fs::path& file) { write_file(file, content); }; };
  const std::string whole = std::string(R"({"target":")") + kB + R"(","formerOwner":")" + kA +
                            R"(","done":[],"pending":[{"from":".","to":"accounts/)" + kA + R"("}],"undo":false})";
  auto keys_plan = [](int done) {
    return std::string(R"({"target":")") + kB + R"(","formerOwner":")" + kA +
           R"(","done":[],"pending":[],"undo":false,"ownerWritten":true,"keys":[{"from":")" + kA + R"(","to":")" +
           kB + R"(","done":)" + std::to_string(done) + "}]}";
  };
  const std::string keys_moving = keys_plan(3), keys_past_end = keys_plan(8);
  return {
      {"empty", text("")},
      {"truncated", text(whole.substr(0, whole.size() / 2))},
      {"binary", text(std::string("\x00\xff\xfe\x01 steps\x80", 11))},
      {"a list", text("[]")},
      {"no id", text(R"({"target":"x","undo":false})")},
      {"a move out of the data folder",
       text(std::string(R"({"target":")") + kB + R"(","formerOwner":null,"done":[],"pending":[{"from":".","to":"../../outside"}],"undo":false})")},
      {"nested too deep", text(std::string(20000, '[') + std::string(20000, ']'))},
      {"a folder", [](const fs::path& file) { write_file(file / "inside", "kept"); }},
      {"a link to nowhere", [](const fs::path& file) { fs::create_symlink("nowhere", file); }},
      // Lost while A's keys were still on their way to B.
      {"keys still moving, cut short", text(keys_moving.substr(0, keys_moving.size() - 12))},
      {"a key move past its last step", text(keys_past_end)},
  };
}

// The folders as the start finds them beside the damaged steps.
struct FolderState {
  std::string name;
  std::function<void(const fs::path& data)> make;
  bool split;
};

std::vector<FolderState> folder_states() {
  return {
      {"no journal", [](const fs::path& data) { write_file(data / "account-owner", kA); }, false},
      {"a whole journal",
       [](const fs::path& data) {
         write_file(data / "account-owner", kA);
         make_journal(data, "a");
         make_journal(data / "accounts" / kB, "b");
       },
       false},
      // The database went first: the rest of A's journal is still in D.
      {"a half-moved journal",
       [](const fs::path& data) {
         write_file(data / "account-owner", kA);
         write_file(data / "account-switch", kB);
         make_journal(data, "a");
         make_journal(data / "accounts" / kB, "b");
         fs::create_directories(data / "accounts" / kA);
         fs::rename(data / "fernquill.db", data / "accounts" / kA / "fernquill.db");
       },
       true},
      // Only the screenshots are left behind, in a parked journal.
      {"a half-moved parked journal",
       [](const fs::path& data) {
         write_file(data / "account-owner", kA);
         make_journal(data, "a");
         make_journal(data / "accounts" / kB, "b");
         for (const char* entry : {"fernquill.db", "fernquill.db-wal", "fernquill.db-shm"}) fs::remove(data / entry);
         fs::rename(data / "accounts" / kB / "fernquill.db", data / "fernquill.db");
       },
       true},
  };
}

TEST(SwitchTest, DamagedStepsAreSetAsideUnlessAJournalIsInPieces) {
  for (const DamagedSteps& steps : damaged_steps()) {
    for (const FolderState& state : folder_states()) {
      SCOPED_TRACE(steps.name + ", " + state.name);
      testing::TempDir dir;
      const fs::path data = dir.path();
      state.make(data);
      steps.make(data / kSwitchStepsFile);
      const auto before = tree(data);

      SwitchReport report;
      EXPECT_NO_THROW(report = carry_out_pending_switch(data));
      EXPECT_EQ(report.journal_unsafe, state.split);
      EXPECT_FALSE(report.completed);
      auto after = tree(data);
      if (state.split) {
        ASSERT_TRUE(report.failure);
        EXPECT_NE(report.failure->find(kSwitchStepsFile), std::string::npos) << *report.failure;
        EXPECT_EQ(after, before);  // nothing moved or deleted, the steps included
        continue;
      }
      // The steps are kept under another name, and nothing else changed.
      EXPECT_FALSE(report.failure) << *report.failure;
      std::map<std::string, std::string> kept;
      for (auto& [name, content] : before) {
        if (name.starts_with(kSwitchStepsFile)) kept["account-switch-steps.damaged" + name.substr(20)] = content;
        else kept[name] = content;
      }
      EXPECT_EQ(after, kept);

      // Damaged again at a later start: the first ones stay where they were put.
      steps.make(data / kSwitchStepsFile);
      EXPECT_FALSE(carry_out_pending_switch(data).failure);
      EXPECT_TRUE(present_entry(data / "account-switch-steps.damaged-2"));
      EXPECT_EQ(tree(data).count("account-switch-steps.damaged"), 1u);
    }
  }
}

// A pending switch goes ahead once the damaged steps are out of its way.
TEST(SwitchTest, ASwitchPendingBesideDamagedStepsIsCarriedOut) {
  for (const DamagedSteps& steps : damaged_steps()) {
    SCOPED_TRACE(steps.name);
    testing::TempDir dir;
    const fs::path data = dir.path();
    pending_switch_to_b(data);
    steps.make(data / kSwitchStepsFile);
    SwitchReport report = carry_out_pending_switch(data);
    EXPECT_TRUE(report.completed);
    EXPECT_FALSE(report.journal_unsafe);
    expect_journal(data, "b");
    expect_journal(data / "accounts" / kA, "a");
    EXPECT_EQ(read_file(data / "account-owner"), kB);
    EXPECT_FALSE(present_entry(data / kSwitchStepsFile));
    EXPECT_TRUE(present_entry(data / "account-switch-steps.damaged"));
  }
}

// The keyring as a start finds it beside steps that were lost, and as it must
// leave it: the keys in use may be anyone's, so they go under names no
// account reads, and the AI card asks for them again. Keys parked for an
// account are that account's and stay.
struct KeysAtLoss {
  std::string name;
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> after;
  std::set<std::string> asked_again;
};

const std::string kAtA = std::string("@") + kA, kAtB = std::string("@") + kB;

std::vector<KeysAtLoss> keys_at_loss() {
  return {
      {"no keys", {}, {}, {}},
      {"A's keys in use",
       {{"ai-key-openai", "sk-a"}, {"ai-key-gemini", "g-a"}, {"ai-key-anthropic" + kAtB, "an-b"}, {"ai-key-gemini" + kAtB, "g-b"}},
       {{"ai-key-openai@owner-unknown", "sk-a"},
        {"ai-key-gemini@owner-unknown", "g-a"},
        {"ai-key-anthropic" + kAtB, "an-b"},
        {"ai-key-gemini" + kAtB, "g-b"}},
       {"openai", "gemini"}},
      // OpenAI's key was parked for A and B's Anthropic key brought into use.
      {"half-way through a key move",
       {{"ai-key-openai" + kAtA, "sk-a"}, {"ai-key-anthropic", "an-b"}, {"ai-key-gemini", "g-a"}, {"ai-key-gemini" + kAtB, "g-b"}},
       {{"ai-key-openai" + kAtA, "sk-a"},
        {"ai-key-anthropic@owner-unknown", "an-b"},
        {"ai-key-gemini@owner-unknown", "g-a"},
        {"ai-key-gemini" + kAtB, "g-b"}},
       {"anthropic", "gemini"}},
      // An earlier loss set a key aside; a ChatGPT key was copied aside by a
      // start cut short before it removed the key in use.
      {"keys set aside before",
       {{"ai-key-openai@owner-unknown", "sk-old"}, {"ai-key-openai", "sk-a"},
        {"ai-key-chatgpt@owner-unknown", "c-a"}, {"ai-key-chatgpt", "c-a"}},
       {{"ai-key-openai@owner-unknown", "sk-old"}, {"ai-key-openai@owner-unknown-2", "sk-a"},
        {"ai-key-chatgpt@owner-unknown", "c-a"}},
       {"openai", "chatgpt"}},
  };
}

void put_keys(MemoryKeychain& keys, const std::map<std::string, std::string>& entries) {
  for (const auto& [name, secret] : entries) ASSERT_TRUE(keys.set(ai::kKeyService, name, secret));
}

// B reads no key and is asked again for exactly `asked_again`.
void expect_b_asked_again(KeysApp& program, const std::set<std::string>& asked_again) {
  for (const char* kind : ai::kKeyedKinds) {
    auto has = program.call("has_api_key", kind);
    ASSERT_TRUE(has) << kind << ": " << has.error().dump();
    EXPECT_EQ(*has, false) << kind;
    EXPECT_EQ(*program.call("api_key_set_aside", kind), asked_again.contains(kind)) << kind;
  }
}

TEST(KeySwitchTest, KeysInUseBesideLostStepsAreSetAsideUnderNamesNoAccountReads) {
  for (const DamagedSteps& steps : damaged_steps()) {
    for (const KeysAtLoss& keys : keys_at_loss()) {
      SCOPED_TRACE(steps.name + ", " + keys.name);
      KeysApp program;
      write_file(program.data() / "account-owner", kB);
      put_keys(*program.keys, keys.before);
      steps.make(program.data() / kSwitchStepsFile);

      ASSERT_TRUE(program.start());
      EXPECT_EQ(program.keys->items(ai::kKeyService), keys.after);
      expect_b_asked_again(program, keys.asked_again);
      EXPECT_TRUE(present_entry(program.data() / "account-switch-steps.damaged"));
      EXPECT_FALSE(present_entry(program.data() / kKeysOwnerUnknownFile));

      // B enters a key again; no later start takes it away.
      ASSERT_TRUE(program.app.call("set_api_key", {{"provider", "openai"}, {"key", "sk-b"}}));
      EXPECT_EQ(*program.call("api_key_set_aside", "openai"), false);
      ASSERT_TRUE(program.start());
      auto expected = keys.after;
      expected["ai-key-openai"] = "sk-b";
      EXPECT_EQ(program.keys->items(ai::kKeyService), expected);
    }
  }
}

// A switch pending beside the lost steps brings the target's parked keys, but
// the keys that were in use go aside, not to the former owner's name.
TEST(KeySwitchTest, ASwitchBesideLostStepsParksNoKeyUnderTheFormerOwnersName) {
  KeysApp program;
  pending_switch_to_b(program.data());
  keys_of_a_in_use(*program.keys);
  write_file(program.data() / kSwitchStepsFile, "{");
  ASSERT_TRUE(program.start());
  EXPECT_EQ(read_file(program.data() / "account-owner"), kB);
  EXPECT_EQ(program.keys->items(ai::kKeyService),
            (std::map<std::string, std::string>{{"ai-key-anthropic", "an-b"},
                                                {"ai-key-gemini", "g-b"},
                                                {"ai-key-openai@owner-unknown", "sk-a"},
                                                {"ai-key-gemini@owner-unknown", "g-a"}}));
  EXPECT_EQ(*program.call("has_api_key", "openai"), false);
  EXPECT_EQ(*program.call("api_key_set_aside", "openai"), true);
  EXPECT_EQ(*program.call("has_api_key", "anthropic"), true);
  EXPECT_EQ(*program.call("api_key_set_aside", "anthropic"), false);
}

// Each way a start beside lost steps may begin, with the keyring as it must
// end: B's own parked keys in use when the start also switches to B.
struct StartAtLoss {
  std::string name;
  std::function<void(const fs::path& data)> make;
  std::map<std::string, std::string> after;
};

std::vector<StartAtLoss> starts_at_loss() {
  const std::map<std::string, std::string> set_aside = {{"ai-key-openai@owner-unknown", "sk-a"},
                                                        {"ai-key-gemini@owner-unknown", "g-a"}};
  auto with_b_in_use = set_aside;
  with_b_in_use.insert({{"ai-key-anthropic", "an-b"}, {"ai-key-gemini", "g-b"}});
  auto with_b_parked = set_aside;
  with_b_parked.insert({{"ai-key-anthropic" + kAtB, "an-b"}, {"ai-key-gemini" + kAtB, "g-b"}});
  return {
      {"owned by B", [](const fs::path& data) { write_file(data / "account-owner", kB); }, with_b_parked},
      {"a switch to B pending", pending_switch_to_b, with_b_in_use},
  };
}

TEST(KeySwitchTest, AKillWhileKeysAreSetAsideLosesNoKeyAndIsEndedAtTheNextStart) {
  for (const StartAtLoss& at : starts_at_loss()) {
    // Kills at the n-th keyring call (before or after it took effect), or at the n-th change on disk.
    for (const char* cut : {"before keyring call", "after keyring call", "at step"}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(::testing::Message() << at.name << ", kill " << cut << " " << n);
        KeysApp program;
        at.make(program.data());
        keys_of_a_in_use(*program.keys);
        write_file(program.data() / kSwitchStepsFile, "{");
        bool killed = false;
        try {
          if (std::string_view(cut) == "at step") {
            SwitchHooks hooks = kill_at(n);
            hooks.keychain = program.keys.get();
            carry_out_pending_switch(program.data(), hooks);
          } else {
            (void)program.start(std::make_shared<CutKeychain>(
                program.keys, n, std::string_view(cut) == "after keyring call" ? CutKeychain::Cut::KillAfter
                                                                                : CutKeychain::Cut::KillBefore));
          }
        } catch (const Killed&) {
          killed = true;
        }
        if (!killed) break;

        ASSERT_TRUE(program.start());
        EXPECT_EQ(program.keys->items(ai::kKeyService), at.after);
        EXPECT_EQ(*program.call("has_api_key", "openai"), false);
        EXPECT_FALSE(present_entry(program.data() / kKeysOwnerUnknownFile));
        EXPECT_FALSE(present_entry(program.data() / kSwitchStepsFile));
      }
    }
  }
}

// A keyring that refuses, or is not there, cannot take the keys aside: they
// stay closed for the run, and a later start with the keyring sets them aside
// before any of them moves.
TEST(KeySwitchTest, KeysBesideLostStepsStayClosedUntilAStartCanSetThemAside) {
  for (const StartAtLoss& at : starts_at_loss()) {
    struct Keyring {
      std::string name;
      std::function<std::shared_ptr<Keychain>(KeysApp&, int n)> make;  // none once n is past every call
    };
    const std::vector<Keyring> keyrings = {
        {"refusing", [](KeysApp&, int n) -> std::shared_ptr<Keychain> {
           if (n > 1) return nullptr;
           auto refusing = std::make_shared<MemoryKeychain>();
           refusing->fail_with("Secret Service: not provided");
           return refusing;
         }},
        {"not there", [](KeysApp&, int n) -> std::shared_ptr<Keychain> {
           if (n > 1) return nullptr;
           auto gone = std::make_shared<MemoryKeychain>();
           gone->go_absent("Secret Service: no session bus");
           return gone;
         }},
        {"refusing one call", [](KeysApp& program, int n) -> std::shared_ptr<Keychain> {
           return std::make_shared<CutKeychain>(program.keys, n, CutKeychain::Cut::Fail);
         }},
    };
    for (const Keyring& keyring : keyrings) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(::testing::Message() << at.name << ", " << keyring.name << " " << n);
        KeysApp program;
        at.make(program.data());
        keys_of_a_in_use(*program.keys);
        write_file(program.data() / kSwitchStepsFile, "{");
        auto reached = keyring.make(program, n);
        if (!reached) break;
        ASSERT_TRUE(program.start(reached));
        auto* cut = dynamic_cast<CutKeychain*>(reached.get());
        if (cut && !cut->hit()) break;

        for (const char* kind : ai::kKeyedKinds) {
          auto has = program.call("has_api_key", kind);
          ASSERT_FALSE(has) << kind << " " << has->dump();
          EXPECT_EQ(has.error().get<std::string>().rfind("Could not switch AI keys: ", 0), 0u);
        }
        EXPECT_FALSE(program.app.call("set_api_key", {{"provider", "openai"}, {"key", "sk-b"}}));

        ASSERT_TRUE(program.start());
        EXPECT_EQ(program.keys->items(ai::kKeyService), at.after);
        EXPECT_FALSE(present_entry(program.data() / kKeysOwnerUnknownFile));
        EXPECT_FALSE(present_entry(program.data() / kSwitchStepsFile));
      }
    }
  }
}

// The start goes on with a journal in pieces, but nothing opens it: the page
// is told why, and every file stays where it is.
TEST(SwitchTest, AJournalInPiecesIsNotOpenedAndTheStartGoesOn) {
  LocalDataApp local;
  const fs::path data = local.app.data_dir();
  folder_states()[2].make(data);
  write_file(data / kSwitchStepsFile, "[]");
  const auto before = tree(data);
  ASSERT_TRUE(setup_app(local.app.app->services()));
  auto load = local.app.call("plugin:sql|load", {{"db", "sqlite:fernquill.db"}});
  ASSERT_FALSE(load);
  const std::string why = load.error().get<std::string>();
  EXPECT_EQ(why.rfind("Could not switch account data: ", 0), 0u) << why;
  EXPECT_NE(why.find("(the journal is split; it is not opened)"), std::string::npos) << why;
  EXPECT_EQ(tree(data), before);
  EXPECT_FALSE(fs::exists(data / "fernquill.db"));  // not made anew either
}

// A marker is replaced in one step: a kill -9 at any moment of its write
// leaves the old id or the new one, never an empty or partial file (which
// would read as no owner, and park the owner's journal as "unclaimed").
TEST(AccountIdFileTest, AKillWhileAMarkerIsWrittenLeavesAWholeId) {
  testing::TempDir dir;
  const fs::path marker = dir.path() / "account-owner";
  ASSERT_TRUE(write_account_id_file(marker, kA));
  for (int round = 0; round < 12; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (std::uint64_t i = 0;; ++i) {
        (void)write_account_id_file(marker, i % 2 ? kA : kB);
        if (i == 0) (void)!::write(ready[1], "x", 1);
      }
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);  // the writer is in its loop
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    const auto id = read_account_id_file(marker);
    ASSERT_TRUE(id == kA || id == kB) << "round " << round << ": \"" << read_file(marker) << "\"";
  }
}

TEST(SwitchTest, AFailedSwitchAtStartIsKeptForTheClaimAndStartGoesOn) {
  LocalDataApp local;
  const fs::path data = local.app.data_dir();
  write_file(data / "account-owner", kA);
  write_file(data / "account-switch", kB);
  make_journal(data, "a");
  write_file(data / "accounts", "a file where the parking folder belongs");
  ASSERT_TRUE(setup_app(local.app.app->services()));
  ASSERT_TRUE(local.state->switch_failure);
  // Nothing moved. (The start-up backup step opens the database, and SQLite
  // drops the log files of this stand-in journal.)
  EXPECT_EQ(read_file(data / "fernquill.db"), "db a");
  EXPECT_EQ(read_file(data / "screenshots" / "2026" / "03" / "a.png"), "png a");
  local.sign_in(kB);
  auto claim = local.app.call("local_data_claim");
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error().get<std::string>().rfind("Could not switch account data: ", 0), 0u);
}

}  // namespace
}  // namespace fq
