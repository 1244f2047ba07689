#include "core/automation/pattern_database.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>
#include <hs/hs.h>

#include "base/log.h"
#include "core/config/home.h"

namespace korvel::automation {

namespace {

namespace fs = std::filesystem;

// Held to the end of the process: the compiling thread may still log while
// static objects are destroyed at exit.
const std::shared_ptr<spdlog::logger>& log() {
  static const auto* l = new std::shared_ptr<spdlog::logger>(logger("korvel_core::session::runtime::trigger"));
  return *l;
}

// Every expression reports once per scan; patterns that can match the empty
// text (such as "" or "a*") are kept, as they match every line.
constexpr unsigned kFlags = HS_FLAG_UTF8 | HS_FLAG_UCP | HS_FLAG_SINGLEMATCH | HS_FLAG_ALLOWEMPTY;

constexpr std::string_view kMagic = "KRVLHSDB";
constexpr std::uint32_t kFormat = 1;
// Cache files beyond this are not ours to read.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;

bool accepted(const std::string& expression, unsigned flags) {
  hs_expr_info_t* info = nullptr;
  hs_compile_error_t* error = nullptr;
  const hs_error_t rc = hs_expression_info(expression.c_str(), flags, &info, &error);
  std::free(info);
  if (error != nullptr) hs_free_compile_error(error);
  return rc == HS_SUCCESS;
}

ExpressionMode classify(const std::string& expression) {
  // The scanner reads expressions as C strings: one with a NUL byte in it
  // would be cut short.
  if (expression.find('\0') != std::string::npos) return ExpressionMode::Refused;
  if (accepted(expression, kFlags)) return ExpressionMode::Exact;
  if (accepted(expression, kFlags | HS_FLAG_PREFILTER)) return ExpressionMode::Prefilter;
  return ExpressionMode::Refused;
}

void append_u32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void append_u64(std::string& out, std::uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); }

// A reader over a cache file's bytes that fails softly at the end.
struct Reader {
  std::string_view bytes;
  bool failed = false;

  std::string_view take(std::size_t n) {
    if (failed || bytes.size() < n) {
      failed = true;
      return {};
    }
    const std::string_view out = bytes.substr(0, n);
    bytes.remove_prefix(n);
    return out;
  }
  template <class T>
  T number() {
    T v{};
    const std::string_view raw = take(sizeof(T));
    if (!failed) std::memcpy(&v, raw.data(), sizeof(T));
    return v;
  }
};

std::string_view digest_view(const Sha256Digest& d) {
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

// Recently used databases, so that a reload or a second session with the
// same patterns finds theirs without the disk.
class MemoryCache {
 public:
  SharedDatabase find(const Sha256Digest& key) {
    std::lock_guard lock(mutex_);
    const auto it = std::ranges::find_if(recent_, [&](const SharedDatabase& d) { return d->key() == key; });
    if (it == recent_.end()) return nullptr;
    SharedDatabase found = *it;
    recent_.erase(it);
    recent_.push_front(found);
    return found;
  }
  void put(SharedDatabase database) {
    std::lock_guard lock(mutex_);
    std::erase_if(recent_, [&](const SharedDatabase& d) { return d->key() == database->key(); });
    recent_.push_front(std::move(database));
    while (recent_.size() > kKeep) recent_.pop_back();
  }

 private:
  static constexpr std::size_t kKeep = 8;
  std::mutex mutex_;
  std::deque<SharedDatabase> recent_;
};

MemoryCache& memory_cache() {
  static auto* cache = new MemoryCache();  // lives to the end of the process
  return *cache;
}

struct QueuedJob {
  std::weak_ptr<DatabaseJob> job;
  DatabaseRequest request;
  std::shared_ptr<const DatabaseCache> cache;
};

// Two background threads make the databases, one job at a time each: the
// first makes a job's interim databases (milliseconds), then hands it to the
// second for the whole (a core for seconds). A list asked for while another
// one's whole compiles (a module adding triggers to the saved ones, an edit)
// so has its interim databases at once rather than seconds later. A burst
// of requests coalesces because a superseded request is dropped by its
// requester before its turn comes.
class Compiler {
 public:
  enum class Stage : std::uint8_t { Interim, Whole };

  void submit(QueuedJob job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // the process is exiting; nobody waits for it
    if (!thread_.joinable()) {
      thread_ = std::thread([this] {
        // Named apart from the session thread that started it, so that its
        // seconds of compiling are not taken for the session's.
        ::pthread_setname_np(::pthread_self(), stage_ == Stage::Whole ? "korvel-patterns" : "korvel-patquick");
        run();
      });
      owner_ = getpid();
      // Hyperscan's compiler keeps static tables of its own, destroyed at
      // exit: a compile still running then would read freed memory. The
      // handler runs before those destructors (they were set up earlier), so
      // it can let the current compiles end and join the threads.
      static std::once_flag registered;
      std::call_once(registered, [] {
        std::atexit([] {
          interim_stage().stop();
          whole_stage().stop();
        });
      });
    }
    queue_.push_back(std::move(job));
    wake_.notify_one();
  }

  // Takes no more jobs and drops the queued ones; whether a compile is
  // still running, which then ends on its own.
  bool refuse_more() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    wake_.notify_one();
    return busy_;
  }

  // Never destroyed: the exit handler still uses them.
  static Compiler& interim_stage() {
    static auto* c = new Compiler(Stage::Interim);
    return *c;
  }
  static Compiler& whole_stage() {
    static auto* c = new Compiler(Stage::Whole);
    return *c;
  }

 private:
  explicit Compiler(Stage stage) : stage_(stage) {}

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    wake_.notify_one();
    // A forked child inherits the handle but not the thread.
    if (thread_.joinable() && owner_ == getpid()) thread_.join();
  }

  void run() {
    for (;;) {
      QueuedJob next;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        next = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
      }
      if (stage_ == Stage::Interim) {
        advance(next);
      } else {
        make(next);
      }
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
  }

  static void finish(QueuedJob& queued, SharedDatabase database) {
    const std::shared_ptr<DatabaseJob> job = queued.job.lock();
    if (!job) return;
    job->database = std::move(database);
    job->done.store(true, std::memory_order_release);
  }

  // The interim databases, then the whole on the other thread; nothing to
  // wait for when the list was compiled meanwhile for another job.
  static void advance(QueuedJob& queued) {
    if (queued.job.expired()) return;
    if (SharedDatabase ready = memory_cache().find(database_key(queued.request.expressions))) {
      finish(queued, std::move(ready));
      return;
    }
    if (!make_interim(queued)) return;
    whole_stage().submit(std::move(queued));
  }

  // Publishes the interim databases one by one, giving up once the
  // requester has let go of the job; false then.
  static bool make_interim(QueuedJob& queued) {
    const std::size_t steps = queued.request.interim_count();
    for (std::size_t step = 0; step < steps; ++step) {
      if (queued.job.expired()) return false;
      auto compiled = compile_interim(queued.request, step);
      if (!compiled) log()->debug("Failed to compile interim trigger patterns: {}", compiled.error().message());
      const std::shared_ptr<DatabaseJob> job = queued.job.lock();
      if (!job) return false;
      if (step < job->interim.size()) {
        job->interim[step] = compiled ? std::move(*compiled) : nullptr;
        job->interim_ready.store(step + 1, std::memory_order_release);
      }
    }
    return !queued.job.expired();
  }

  static void make(QueuedJob& queued) {
    if (queued.job.expired()) return;
    const auto started = std::chrono::steady_clock::now();
    SharedDatabase database = memory_cache().find(database_key(queued.request.expressions));
    const char* how = "memory";
    if (!database && queued.cache) {
      database = queued.cache->load(queued.request.expressions);
      how = "disk cache";
    }
    if (!database) {
      if (queued.job.expired()) return;
      how = "compile";
      auto compiled = compile_database(std::move(queued.request.expressions));
      if (!compiled) {
        log()->warn("Failed to compile trigger patterns; testing them one by one: {}",
                    compiled.error().message());
      } else {
        database = std::move(*compiled);
        if (queued.cache) {
          if (auto stored = queued.cache->store(*database); !stored) {
            log()->warn("Failed to cache compiled trigger patterns: {}", stored.error().message());
          }
        }
      }
    }
    if (database) {
      memory_cache().put(database);
      const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
      log()->debug("Trigger patterns ready ({} expressions, from {}) in {:.1f} ms",
                   database->expressions().size(), how, ms.count());
    }
    finish(queued, std::move(database));
  }

  const Stage stage_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<QueuedJob> queue_;
  std::thread thread_;
  pid_t owner_ = 0;
  bool stopping_ = false;
  bool busy_ = false;  // a job is being made
};

Compiler& compiler() { return Compiler::interim_stage(); }

}  // namespace

bool stop_database_compiles() {
  const bool interim = Compiler::interim_stage().refuse_more();
  const bool whole = Compiler::whole_stage().refuse_more();
  return interim || whole;
}

namespace {

struct ScratchHolder {
  hs_scratch_t* scratch = nullptr;
  // Serials of the databases the scratch was grown for; it stays big enough
  // for each of them, whatever it is grown for later.
  std::unordered_set<std::uint64_t> fitted;
  // The database of the last call: a thread scans with one database line
  // after line, and that needs no lookup.
  std::uint64_t last = 0;
  ~ScratchHolder() {
    if (scratch != nullptr) hs_free_scratch(scratch);
  }
};

}  // namespace

class DatabaseBuilder {
 public:
  static std::shared_ptr<PatternDatabase> make(std::vector<std::string> expressions,
                                               std::vector<ExpressionMode> modes,
                                               hs_database_t* database, const Sha256Digest& key) {
    std::shared_ptr<PatternDatabase> out(new PatternDatabase());
    out->expressions_ = std::move(expressions);
    out->modes_ = std::move(modes);
    out->database_ = database;
    out->key_ = key;
    static std::atomic<std::uint64_t> next_serial{1};
    out->serial_ = next_serial.fetch_add(1, std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < out->expressions_.size(); ++i) {
      out->ids_.emplace(out->expressions_[i], i);
    }
    return out;
  }
};

PatternDatabase::~PatternDatabase() {
  if (database_ != nullptr) hs_free_database(database_);
}

std::int64_t PatternDatabase::find(std::string_view expression) const {
  const auto it = ids_.find(expression);
  return it == ids_.end() ? std::int64_t{-1} : std::int64_t{it->second};
}

void PatternDatabase::scan_raw(std::string_view text, hs_scratch* scratch,
                               void (*on_match)(unsigned, void*), void* context) const {
  if (database_ == nullptr) return;
  struct Call {
    void (*on_match)(unsigned, void*);
    void* context;
  } call{on_match, context};
  const auto callback = [](unsigned id, unsigned long long, unsigned long long, unsigned,
                           void* c) -> int {
    auto* call = static_cast<Call*>(c);
    call->on_match(id, call->context);
    return 0;
  };
  const char* data = text.empty() ? "" : text.data();
  (void)hs_scan(database_, data, static_cast<unsigned>(text.size()), 0, scratch, callback, &call);
}

Sha256Digest database_key(const std::vector<std::string>& expressions) {
  Sha256 digest;
  std::string header(kMagic);
  append_u32(header, kFormat);
  header += hs_version();
  header += '\0';
  append_u64(header, expressions.size());
  digest.update(header);
  for (const std::string& expression : expressions) {
    std::string length;
    append_u64(length, expression.size());
    digest.update(length);
    digest.update(expression);
  }
  return digest.finish();
}

Result<SharedDatabase> compile_database(std::vector<std::string> expressions) {
  const Sha256Digest key = database_key(expressions);
  std::vector<ExpressionMode> modes;
  modes.reserve(expressions.size());
  for (const std::string& expression : expressions) modes.push_back(classify(expression));

  hs_database_t* database = nullptr;
  for (;;) {
    std::vector<const char*> texts;
    std::vector<unsigned> flags;
    std::vector<unsigned> ids;
    for (std::uint32_t id = 0; id < expressions.size(); ++id) {
      if (modes[id] == ExpressionMode::Refused) continue;
      texts.push_back(expressions[id].c_str());
      flags.push_back(modes[id] == ExpressionMode::Prefilter ? kFlags | HS_FLAG_PREFILTER : kFlags);
      ids.push_back(id);
    }
    if (texts.empty()) break;
    hs_compile_error_t* error = nullptr;
    if (hs_compile_multi(texts.data(), flags.data(), ids.data(), static_cast<unsigned>(texts.size()),
                         HS_MODE_BLOCK, nullptr, &database, &error) == HS_SUCCESS) {
      break;
    }
    const int failed = error->expression;
    std::string message = error->message;
    hs_free_compile_error(error);
    // One expression the parse let through failed the build (too large, for
    // one): relax it, or refuse it, and build again without it.
    if (failed < 0 || static_cast<std::size_t>(failed) >= ids.size()) return make_error(message);
    ExpressionMode& mode = modes[ids[static_cast<std::size_t>(failed)]];
    mode = mode == ExpressionMode::Exact ? ExpressionMode::Prefilter : ExpressionMode::Refused;
  }
  return SharedDatabase(DatabaseBuilder::make(std::move(expressions), std::move(modes), database, key));
}

Result<SharedDatabase> compile_prefilter(const std::vector<std::string>& texts, const std::vector<bool>& caseless) {
  std::vector<const char*> data;
  std::vector<std::size_t> lengths;
  std::vector<unsigned> flags;
  std::vector<unsigned> ids;
  for (std::uint32_t id = 0; id < texts.size(); ++id) {
    data.push_back(texts[id].data());
    lengths.push_back(texts[id].size());
    flags.push_back(HS_FLAG_SINGLEMATCH | (id < caseless.size() && caseless[id] ? HS_FLAG_CASELESS : 0u));
    ids.push_back(id);
  }
  hs_database_t* database = nullptr;
  if (!texts.empty()) {
    hs_compile_error_t* error = nullptr;
    if (hs_compile_lit_multi(data.data(), flags.data(), ids.data(), lengths.data(), static_cast<unsigned>(texts.size()),
                             HS_MODE_BLOCK, nullptr, &database, &error) != HS_SUCCESS) {
      std::string message = error != nullptr ? error->message : "unknown error";
      if (error != nullptr) hs_free_compile_error(error);
      return make_error(message);
    }
  }
  std::vector<ExpressionMode> modes(texts.size(), ExpressionMode::Exact);
  return SharedDatabase(DatabaseBuilder::make(texts, std::move(modes), database, Sha256Digest{}));
}

Result<SharedDatabase> compile_interim(const DatabaseRequest& request, std::size_t step) {
  if (!request.texts.empty()) {
    if (step == 0) return compile_prefilter(request.texts, request.caseless);
    --step;
  }
  if (step >= request.pieces.size()) return make_error("no such interim database");
  return compile_database(request.pieces[step]);
}

DatabaseCache::DatabaseCache(std::function<Result<fs::path>()> folder) : folder_(std::move(folder)) {}

std::shared_ptr<const DatabaseCache> DatabaseCache::in_home(config::Home home) {
  return std::make_shared<const DatabaseCache>([home = std::move(home)]() -> Result<fs::path> {
    auto dir = home.dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    return *dir / "caches" / "trigger-patterns";
  });
}

Result<fs::path> DatabaseCache::folder() const { return folder_(); }

fs::path DatabaseCache::file_of(const fs::path& folder, const Sha256Digest& key) const {
  return folder / (hex_lower(key) + ".hsdb");
}

SharedDatabase DatabaseCache::load(const std::vector<std::string>& expressions) const {
  auto folder = folder_();
  if (!folder) return nullptr;
  // A folder others may write to could hold anything: not trusted.
  struct stat folder_stat {};
  if (::lstat(folder->c_str(), &folder_stat) != 0 || !S_ISDIR(folder_stat.st_mode) ||
      folder_stat.st_uid != ::geteuid() || (folder_stat.st_mode & 022) != 0) {
    return nullptr;
  }
  const Sha256Digest key = database_key(expressions);
  const fs::path path = file_of(*folder, key);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::string bytes;
  struct stat file_stat {};
  bool ok = ::fstat(fd, &file_stat) == 0 && S_ISREG(file_stat.st_mode) && file_stat.st_uid == ::geteuid() &&
            (file_stat.st_mode & 077) == 0 && static_cast<std::uint64_t>(file_stat.st_size) <= kMaxFileBytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(file_stat.st_size));
    std::size_t read_so_far = 0;
    while (ok && read_so_far < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + read_so_far, bytes.size() - read_so_far);
      if (n <= 0) ok = false;
      else read_so_far += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  if (!ok || bytes.size() < Sha256Digest{}.size()) return nullptr;

  const std::string_view body(bytes.data(), bytes.size() - 32);
  if (digest_view(sha256(body)) != std::string_view(bytes).substr(body.size())) return nullptr;
  Reader in{body};
  if (in.take(kMagic.size()) != kMagic || in.number<std::uint32_t>() != kFormat) return nullptr;
  if (in.take(32) != digest_view(key)) return nullptr;
  const auto count = in.number<std::uint32_t>();
  if (in.failed || count != expressions.size()) return nullptr;
  std::vector<ExpressionMode> modes;
  modes.reserve(count);
  for (const char m : in.take(count)) {
    if (m < 0 || m > static_cast<char>(ExpressionMode::Refused)) return nullptr;
    modes.push_back(static_cast<ExpressionMode>(m));
  }
  const auto size = in.number<std::uint64_t>();
  const std::string_view serialized = in.take(static_cast<std::size_t>(size));
  if (in.failed || !in.bytes.empty()) return nullptr;

  const bool any = std::ranges::any_of(modes, [](ExpressionMode m) { return m != ExpressionMode::Refused; });
  hs_database_t* database = nullptr;
  if (any && hs_deserialize_database(serialized.data(), serialized.size(), &database) != HS_SUCCESS) {
    return nullptr;
  }
  if (!any && size != 0) return nullptr;
  return DatabaseBuilder::make(expressions, std::move(modes), database, key);
}

Status DatabaseCache::store(const PatternDatabase& database) const {
  auto folder = folder_();
  if (!folder) return std::unexpected(std::move(folder.error()));
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return make_error(fmt::format("Failed to create {}: {}", folder->string(), ec.message()));
  fs::permissions(*folder, fs::perms::owner_all, ec);
  if (ec) return make_error(fmt::format("Failed to restrict {}: {}", folder->string(), ec.message()));

  std::string bytes(kMagic);
  append_u32(bytes, kFormat);
  bytes += digest_view(database.key());
  append_u32(bytes, static_cast<std::uint32_t>(database.modes().size()));
  for (const ExpressionMode m : database.modes()) bytes += static_cast<char>(m);
  char* serialized = nullptr;
  std::size_t size = 0;
  if (database.get() != nullptr &&
      hs_serialize_database(database.get(), &serialized, &size) != HS_SUCCESS) {
    return make_error("Failed to serialize the pattern database");
  }
  append_u64(bytes, size);
  bytes.append(serialized == nullptr ? "" : serialized, size);
  std::free(serialized);
  bytes += digest_view(sha256(bytes));

  const fs::path target = file_of(*folder, database.key());
  const fs::path temporary =
      target.string() + fmt::format(".{}.{}.tmp", ::getpid(), std::random_device{}());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return make_error(fmt::format("Failed to write {}: {}", temporary.string(), std::strerror(errno)));
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (written != bytes.size()) {
    fs::remove(temporary, ec);
    return make_error(fmt::format("Failed to write {}", temporary.string()));
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return make_error(fmt::format("Failed to write {}: {}", target.string(), ec.message()));
  }

  // Keep the newest files only: every edit of a trigger list makes a new key.
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  for (const auto& entry : fs::directory_iterator(*folder, ec)) {
    if (entry.path().extension() == ".hsdb") {
      files.emplace_back(entry.last_write_time(ec), entry.path());
    }
  }
  if (files.size() > kKeep) {
    std::ranges::sort(files, std::greater{}, &std::pair<fs::file_time_type, fs::path>::first);
    for (std::size_t i = kKeep; i < files.size(); ++i) fs::remove(files[i].second, ec);
  }
  return {};
}

std::shared_ptr<DatabaseJob> request_database(DatabaseRequest request, std::shared_ptr<const DatabaseCache> cache) {
  auto job = std::make_shared<DatabaseJob>();
  SharedDatabase ready = memory_cache().find(database_key(request.expressions));
  // A database compiled in an earlier run is read here and now (a
  // millisecond or two for a thousand patterns) rather than after whatever
  // compile the background thread is busy with.
  if (!ready && cache) {
    ready = cache->load(request.expressions);
    if (ready) memory_cache().put(ready);
  }
  if (ready) {
    job->database = std::move(ready);
    job->done.store(true, std::memory_order_release);
    return job;
  }
  job->interim.resize(request.interim_count());
  compiler().submit(QueuedJob{job, std::move(request), std::move(cache)});
  return job;
}

hs_scratch* scratch_for(const PatternDatabase& database) {
  thread_local ScratchHolder holder;
  // Serials start at 1, so the first call never takes this path.
  if (database.serial() == holder.last) return holder.scratch;
  if (database.get() == nullptr) return holder.scratch;
  if (holder.fitted.contains(database.serial())) {
    holder.last = database.serial();
    return holder.scratch;
  }
  // Growing the scratch checks the whole database (a checksum over
  // megabytes), so it happens once per database and thread, not per scan.
  if (hs_alloc_scratch(database.get(), &holder.scratch) != HS_SUCCESS) return nullptr;
  if (holder.fitted.size() >= 1024) holder.fitted.clear();
  holder.fitted.insert(database.serial());
  holder.last = database.serial();
  return holder.scratch;
}

}  // namespace korvel::automation
