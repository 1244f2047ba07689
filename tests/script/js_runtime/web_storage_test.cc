// localStorage in SQLite under the web-storage folder: kept across runtimes
// of one folder, apart between folders, and private to the user.

#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "script/js_runtime/runtime_test_support.h"

namespace korvel::script::js_runtime {
namespace {

class WebStorageTest : public testing::RuntimeTest {
 protected:
  ScriptRuntimeOptions options_for(const std::filesystem::path& storage) {
    ScriptRuntimeOptions o;
    o.data_dir = home() / "runtime";
    o.webstorage_dir = storage;
    // Megabytes written to SQLite in one call can take longer than the
    // default call limit on a loaded machine; the limit is not under test.
    o.limits.call = std::chrono::seconds(30);
    return o;
  }
};

TEST_F(WebStorageTest, SurvivesARestartAndIsSharedBySameFolder) {
  const auto storage = home() / "server" / "webstorage";
  {
    auto first = make_runtime(options_for(storage));
    EXPECT_EQ(eval(*first, "localStorage.setItem('korvel.vars/target', '\"goblin\"'); localStorage.level = 7;"
                           "localStorage.setItem('gone', 'x'); localStorage.removeItem('gone'); String(localStorage.length)"),
              "2");
  }
  auto second = make_runtime(options_for(storage));
  EXPECT_EQ(eval(*second, "[localStorage.getItem('korvel.vars/target'), localStorage.level, localStorage.key(1),"
                          " localStorage.getItem('gone'), Object.keys(localStorage).join(','), 'level' in localStorage].join('|')"),
            "\"goblin\"|7|level||korvel.vars/target,level|true");

  // A second runtime on the same folder (another session of the server) sees writes at once.
  auto third = make_runtime(options_for(storage));
  eval(*third, "localStorage.setItem('shared', 'yes'); 'x'");
  EXPECT_EQ(eval(*second, "localStorage.getItem('shared')"), "yes");
  EXPECT_EQ(eval(*second, "delete localStorage.shared; localStorage.clear(); String(localStorage.length)"), "0");
  EXPECT_EQ(eval(*third, "String(localStorage.getItem('korvel.vars/target'))"), "null");
}

// Two sessions of one server write at once: each write waits for the other
// instead of failing with "database is locked", and none is lost.
TEST_F(WebStorageTest, ConcurrentWritersOfOneFolderWait) {
  const auto storage = home() / "server" / "webstorage";
  constexpr int kWrites = 300;
  std::latch start(2);
  std::string results[2];
  auto writer = [&](int who) {
    auto rt = make_runtime(options_for(storage));
    if (!rt) return;
    start.arrive_and_wait();
    results[who] = eval(*rt, fmt::format("let failed = [];"
                                         "for (let i = 0; i < {0}; i++) {{"
                                         "  try {{ localStorage.setItem('w{1}.' + i, 'v'.repeat(100 + i));"
                                         "         localStorage.getItem('w{1}.' + i); }}"
                                         "  catch (e) {{ failed.push(e.message) }}"
                                         "}}"
                                         "failed.length + ' ' + (failed[0] || '')",
                                         kWrites, who));
  };
  std::thread a(writer, 0);
  std::thread b(writer, 1);
  a.join();
  b.join();
  EXPECT_EQ(results[0], "0 ");
  EXPECT_EQ(results[1], "0 ");
  auto reader = make_runtime(options_for(storage));
  EXPECT_EQ(eval(*reader, "String(localStorage.length)"), std::to_string(2 * kWrites));
}

TEST_F(WebStorageTest, FoldersKeepTheirOwnStorage) {
  auto main = make_runtime(options_for(home() / "main" / "webstorage"));
  auto package = make_runtime(options_for(home() / "package" / "webstorage"));
  eval(*main, "localStorage.setItem('who', 'main'); 'x'");
  eval(*package, "localStorage.setItem('who', 'package'); 'x'");
  EXPECT_EQ(eval(*main, "localStorage.getItem('who') + ' ' + localStorage.length"), "main 1");
  EXPECT_EQ(eval(*package, "localStorage.getItem('who') + ' ' + localStorage.length"), "package 1");

  // Without a folder of its own, a runtime keeps its storage in its data folder.
  ScriptRuntimeOptions plain;
  plain.data_dir = home() / "plain";
  auto rt = make_runtime(std::move(plain));
  EXPECT_EQ(eval(*rt, "String(localStorage.getItem('who'))"), "null");
  eval(*rt, "localStorage.setItem('who', 'plain'); 'x'");
  EXPECT_TRUE(std::filesystem::exists(home() / "plain" / "webstorage" / "local_storage"));
}

TEST_F(WebStorageTest, FilesArePrivateToTheUser) {
  const auto storage = home() / "private" / "webstorage";
  auto rt = make_runtime(options_for(storage));
  eval(*rt, "localStorage.setItem('secret', 'x'.repeat(5000)); 'x'");
  struct stat st {};
  ASSERT_EQ(::stat(storage.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(storage)) {
    ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
    ++files;
  }
  EXPECT_GE(files, 2) << "the database and its journal";
}

TEST_F(WebStorageTest, QuotaRefusesAWriteAndKeepsWhatWasStored) {
  auto rt = make_runtime(options_for(home() / "webstorage"));
  eval(*rt, "localStorage.setItem('kept', 'yes'); 'x'");
  EXPECT_EQ(eval(*rt, "try { localStorage.setItem('big', 'x'.repeat(10 * 1000 * 1000)); 'no' }"
                      " catch (e) { e.name + ' ' + (e instanceof DOMException) }"),
            "QuotaExceededError true");
  EXPECT_EQ(eval(*rt, "String(localStorage.getItem('big')) + ' ' + localStorage.getItem('kept')"), "null yes");
  // Replacing a value counts the new one instead of both.
  EXPECT_EQ(eval(*rt, "localStorage.setItem('big', 'x'.repeat(6 * 1000 * 1000));"
                      "localStorage.setItem('big', 'y'.repeat(6 * 1000 * 1000)); localStorage.getItem('big')[0]"),
            "y");
}

}  // namespace
}  // namespace korvel::script::js_runtime
