#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/sha256.h"
#include "core/config/home.h"

struct hs_database;
struct hs_scratch;

namespace korvel::automation {

// How the multi-pattern scanner holds one expression.
enum class ExpressionMode : std::uint8_t {
  // Its reports are the answer.
  Exact = 0,
  // It reports a superset (the scanner relaxed what it cannot do, such as
  // a Unicode word boundary); each report is confirmed by the pattern alone.
  Prefilter = 1,
  // The scanner refused it; the pattern is tested alone on every text.
  Refused = 2,
};

// A compiled multi-pattern scanner (Hyperscan, block mode, UTF-8 with Unicode
// classes) over a list of distinct expressions; expression i reports id i.
// Immutable once built and shared between threads.
class PatternDatabase {
 public:
  ~PatternDatabase();
  PatternDatabase(const PatternDatabase&) = delete;
  PatternDatabase& operator=(const PatternDatabase&) = delete;

  const std::vector<std::string>& expressions() const { return expressions_; }
  ExpressionMode mode(std::uint32_t id) const { return modes_[id]; }
  const std::vector<ExpressionMode>& modes() const { return modes_; }
  const Sha256Digest& key() const { return key_; }
  // Unique to this database in the process.
  std::uint64_t serial() const { return serial_; }
  // Null when every expression was refused.
  const hs_database* get() const { return database_; }
  // The id of an expression, or -1 when it is not in this database.
  std::int64_t find(std::string_view expression) const;

  // Scans `text`, calling `on_match` with the id of each expression that
  // reports (each at most once). Needs a scratch made for this database.
  template <class F>
  void scan(std::string_view text, hs_scratch* scratch, F&& on_match) const {
    scan_raw(text, scratch, [](unsigned id, void* context) { (*static_cast<F*>(context))(id); },
             &on_match);
  }

 private:
  friend class DatabaseBuilder;
  PatternDatabase() = default;
  void scan_raw(std::string_view text, hs_scratch* scratch, void (*on_match)(unsigned, void*),
                void* context) const;

  hs_database* database_ = nullptr;
  std::vector<std::string> expressions_;
  std::vector<ExpressionMode> modes_;
  std::unordered_map<std::string_view, std::uint32_t> ids_;
  Sha256Digest key_{};
  std::uint64_t serial_ = 0;
};

using SharedDatabase = std::shared_ptr<const PatternDatabase>;

// The key of a database over `expressions`: a digest of the scanner's
// version, this file format and every expression in order.
Sha256Digest database_key(const std::vector<std::string>& expressions);

// Compiles a database; blocking, and seconds for a thousand expressions.
// Fails only when the scanner cannot build even after refusing expressions.
[[nodiscard]] Result<SharedDatabase> compile_database(std::vector<std::string> expressions);

// Compiled databases on disk, one file per key, in a folder only this user
// can read. A file that is not exactly what this program wrote for that key
// (foreign, truncated, corrupt, readable by others) is ignored and replaced.
class DatabaseCache {
 public:
  // A folder resolved when first needed.
  explicit DatabaseCache(std::function<Result<std::filesystem::path>()> folder);
  // The cache under the home directory.
  static std::shared_ptr<const DatabaseCache> in_home(config::Home home);

  // The database stored for `expressions`, or null.
  SharedDatabase load(const std::vector<std::string>& expressions) const;
  // Writes it, keeping at most `kKeep` files (the oldest go).
  [[nodiscard]] Status store(const PatternDatabase& database) const;

  [[nodiscard]] Result<std::filesystem::path> folder() const;
  std::filesystem::path file_of(const std::filesystem::path& folder, const Sha256Digest& key) const;

  static constexpr std::size_t kKeep = 32;

 private:
  std::function<Result<std::filesystem::path>()> folder_;
};

// A database over plain texts (ASCII), each reported wherever it occurs,
// in ASCII case or in any: the cheap first test of patterns that require
// them. Milliseconds for a thousand texts.
[[nodiscard]] Result<SharedDatabase> compile_prefilter(const std::vector<std::string>& texts,
                                                       const std::vector<bool>& caseless);

// What a set asks to have compiled. When the whole database is neither in
// memory nor on disk, smaller databases are made first, to serve while the
// whole compiles: the prefilter over `texts` (when any), then each piece.
struct DatabaseRequest {
  std::vector<std::string> expressions;
  std::vector<std::string> texts;
  std::vector<bool> caseless;  // by text
  std::vector<std::vector<std::string>> pieces;

  // The interim databases, prefilter first.
  std::size_t interim_count() const { return (texts.empty() ? 0 : 1) + pieces.size(); }
};

// Compiles the interim database `step` of `request` (below `interim_count()`).
[[nodiscard]] Result<SharedDatabase> compile_interim(const DatabaseRequest& request, std::size_t step);

// A database being made off the calling thread: ready once `done` is set,
// with `database` null if it could not be built. Before that, the interim
// databases land in `interim` in the request's order: `interim[i]` is set
// (null if it could not be built) before `interim_ready` passes i.
struct DatabaseJob {
  std::atomic<bool> done{false};
  SharedDatabase database;
  std::vector<SharedDatabase> interim;
  std::atomic<std::size_t> interim_ready{0};
};

// Asks for the database over `request.expressions`: at once when one with
// that key is still in memory or in the disk cache, else from a compile on
// the background thread, interim databases first. A job whose requester let
// go of it is dropped before its next compile.
std::shared_ptr<DatabaseJob> request_database(DatabaseRequest request, std::shared_ptr<const DatabaseCache> cache);

// For the program's end: the background compiles take no more jobs, and
// the answer is whether one is still compiling. The exit handler would wait
// for it, and the whole database of thousands of long patterns takes many
// seconds: a program that gets true ends without the static destructors
// that compile relies on (std::_Exit) instead of waiting.
[[nodiscard]] bool stop_database_compiles();

// Scratch space for scanning on the calling thread, grown to fit `database`.
hs_scratch* scratch_for(const PatternDatabase& database);

}  // namespace korvel::automation
