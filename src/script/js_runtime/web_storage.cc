// localStorage on SQLite, in the runtime's web-storage folder. Every runtime
// given the same folder (the main isolates of one server's sessions) shares
// the one database, so nothing is cached: each read asks the database, and
// a busy database is waited for rather than failed at once.

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/fs.h"
#include "script/js_runtime/runtime_impl.h"

namespace korvel::script::js_runtime {
namespace {

using Info = v8::FunctionCallbackInfo<v8::Value>;

// As browsers and other script runtimes do: 10 MB of keys and values.
constexpr std::int64_t kQuotaBytes = 10 * 1000 * 1000;
constexpr int kBusyTimeoutMs = 5000;

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  sqlite3_stmt* get() const { return stmt_; }
  bool ok() const { return stmt_ != nullptr; }
  // A statement left mid-step holds its read snapshot, which another
  // session's write makes stale: a write after it on this connection would
  // then fail at once instead of waiting.
  void reset() { sqlite3_reset(stmt_); }
  void bind(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  std::string column_text(int index) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    return text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)))
                           : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

Error storage_error(sqlite3* db, std::string_view what) {
  return Error(fmt::format("localStorage: {} failed: {}", what, db != nullptr ? sqlite3_errmsg(db) : "no database"));
}

// A write transaction taken at its start (BEGIN IMMEDIATE), so a second
// writer waits for it through the busy timeout; rolled back unless
// committed.
class WriteTransaction {
 public:
  explicit WriteTransaction(sqlite3* db) : db_(db) {
    began_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~WriteTransaction() {
    if (began_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  bool began() const { return began_; }
  bool commit() {
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    began_ = false;
    return true;
  }

 private:
  sqlite3* db_;
  bool began_ = false;
};

Result<sqlite3*> database(ScriptRuntime::Impl& impl) {
  if (impl.web_storage) return impl.web_storage.get();
  const auto path = impl.webstorage_dir / "local_storage";
  // What scripts keep is the user's alone. SQLite gives its journal files
  // the database file's mode, so creating the file 0600 covers them too.
  if (const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) {
    ::close(fd);
  } else {
    return make_error(fmt::format("localStorage: opening {} failed", display_path(path)), error_from_errno(errno));
  }
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    auto error = storage_error(db, fmt::format("opening {}", display_path(path)));
    sqlite3_close(db);
    return std::unexpected(error);
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Turning a new database to WAL needs it to itself, and SQLite reports a
  // session opening it at the same moment as busy without waiting: that is
  // waited for here, as long as the busy timeout.
  char* message = nullptr;
  int rc = SQLITE_BUSY;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    sqlite3_free(message);
    message = nullptr;
    rc = sqlite3_exec(db,
                      "PRAGMA journal_mode=WAL;"
                      "CREATE TABLE IF NOT EXISTS data (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);",
                      nullptr, nullptr, &message);
    if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (rc != SQLITE_OK) {
    Error error(fmt::format("localStorage: preparing {} failed: {}", display_path(path), message ? message : "?"));
    sqlite3_free(message);
    sqlite3_close(db);
    return std::unexpected(error);
  }
  impl.web_storage.reset(db);
  return db;
}

// Runs `body` with the database, turning a failure into a script error.
template <class F>
void with_database(const Info& info, F&& body) {
  auto* isolate = info.GetIsolate();
  auto db = database(ScriptRuntime::Impl::of(isolate));
  if (!db) {
    throw_op_error(isolate, db.error());
    return;
  }
  if (auto st = body(*db); !st) throw_op_error(isolate, st.error());
}

void native_storage_get(const Info& info) {
  auto* isolate = info.GetIsolate();
  const std::string key = to_std_string(isolate, info[0]);
  with_database(info, [&](sqlite3* db) -> Status {
    Statement stmt(db, "SELECT value FROM data WHERE key = ?");
    if (!stmt.ok()) return std::unexpected(storage_error(db, "reading"));
    stmt.bind(1, key);
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_ROW) {
      // Only a store written by something else can hold a value this long.
      v8::Local<v8::String> value;
      if (!v8_text(isolate, stmt.column_text(0)).ToLocal(&value)) {
        throw_range_error(isolate, "localStorage: the stored value is longer than the longest script string");
        return {};
      }
      info.GetReturnValue().Set(value);
    } else if (rc == SQLITE_DONE) {
      info.GetReturnValue().SetNull();
    } else {
      return std::unexpected(storage_error(db, "reading"));
    }
    stmt.reset();
    return {};
  });
}

void native_storage_set(const Info& info) {
  auto* isolate = info.GetIsolate();
  const std::string key = to_std_string(isolate, info[0]);
  const std::string value = to_std_string(isolate, info[1]);
  with_database(info, [&](sqlite3* db) -> Status {
    // The quota is counted and the value written in one transaction, so
    // two sessions cannot both fit under it.
    WriteTransaction transaction(db);
    if (!transaction.began()) return std::unexpected(storage_error(db, "writing"));
    // The quota counts what the store would hold after this write.
    Statement size(db, "SELECT COALESCE(SUM(LENGTH(CAST(key AS BLOB)) + LENGTH(CAST(value AS BLOB))), 0) "
                       "FROM data WHERE key <> ?");
    if (!size.ok()) return std::unexpected(storage_error(db, "writing"));
    size.bind(1, key);
    if (sqlite3_step(size.get()) != SQLITE_ROW) return std::unexpected(storage_error(db, "writing"));
    const std::int64_t used = sqlite3_column_int64(size.get(), 0);
    size.reset();
    if (used + static_cast<std::int64_t>(key.size() + value.size()) > kQuotaBytes) {
      auto context = isolate->GetCurrentContext();
      v8::Local<v8::Value> constructor;
      v8::Local<v8::Object> exception;
      v8::Local<v8::Value> args[] = {v8_text(isolate, "Exceeded the storage quota of 10 MB"),
                                     v8_text(isolate, "QuotaExceededError")};
      if (context->Global()->Get(context, v8_text(isolate, "DOMException")).ToLocal(&constructor) &&
          constructor->IsFunction() &&
          constructor.As<v8::Function>()->NewInstance(context, 2, args).ToLocal(&exception)) {
        isolate->ThrowException(exception);
        return {};
      }
      return make_error("Exceeded the storage quota of 10 MB");
    }
    Statement stmt(db, "INSERT INTO data (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!stmt.ok()) return std::unexpected(storage_error(db, "writing"));
    stmt.bind(1, key);
    stmt.bind(2, value);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) return std::unexpected(storage_error(db, "writing"));
    stmt.reset();
    if (!transaction.commit()) return std::unexpected(storage_error(db, "writing"));
    return {};
  });
}

void native_storage_remove(const Info& info) {
  const std::string key = to_std_string(info.GetIsolate(), info[0]);
  with_database(info, [&](sqlite3* db) -> Status {
    Statement stmt(db, "DELETE FROM data WHERE key = ?");
    if (!stmt.ok()) return std::unexpected(storage_error(db, "removing"));
    stmt.bind(1, key);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) return std::unexpected(storage_error(db, "removing"));
    return {};
  });
}

void native_storage_clear(const Info& info) {
  with_database(info, [&](sqlite3* db) -> Status {
    if (sqlite3_exec(db, "DELETE FROM data", nullptr, nullptr, nullptr) != SQLITE_OK) {
      return std::unexpected(storage_error(db, "clearing"));
    }
    return {};
  });
}

// Every key, in the order they were first stored.
void native_storage_keys(const Info& info) {
  auto* isolate = info.GetIsolate();
  with_database(info, [&](sqlite3* db) -> Status {
    Statement stmt(db, "SELECT key FROM data ORDER BY rowid");
    if (!stmt.ok()) return std::unexpected(storage_error(db, "listing"));
    auto context = isolate->GetCurrentContext();
    auto keys = v8::Array::New(isolate);
    std::uint32_t at = 0;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      discard(keys->Set(context, at++, v8_text_or_empty(isolate, stmt.column_text(0))));
    }
    if (rc != SQLITE_DONE) return std::unexpected(storage_error(db, "listing"));
    info.GetReturnValue().Set(keys);
    return {};
  });
}

}  // namespace

void install_web_storage_natives(v8::Local<v8::Context> context, v8::Local<v8::Object> core) {
  auto* isolate = context->GetIsolate();
  auto set = [&](const char* name, v8::FunctionCallback callback) {
    discard(core->Set(context, v8_text_or_empty(isolate, name), v8::Function::New(context, callback).ToLocalChecked()));
  };
  set("storageGet", native_storage_get);
  set("storageSet", native_storage_set);
  set("storageRemove", native_storage_remove);
  set("storageClear", native_storage_clear);
  set("storageKeys", native_storage_keys);
}

}  // namespace korvel::script::js_runtime
