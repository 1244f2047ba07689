#pragma once

// The transpiler of every script runtime: the TypeScript compiler's
// transpileModule, run in one tooling isolate of its own that all sessions
// share. The compiler is 9 MB of JavaScript; V8's code cache (kept on disk,
// written after a first transpile so the functions it compiled lazily are
// in it) makes later start-ups cheap.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include <v8.h>

#include "script/modules/transpiler.h"

namespace korvel::script::modules {

class TypeScriptTranspiler final : public Transpiler {
 public:
  // `cache_dir`: where the code cache is kept between runs; empty for none.
  // Cheap: the isolate starts with the first transpile.
  explicit TypeScriptTranspiler(std::filesystem::path cache_dir = {});
  ~TypeScriptTranspiler() override;
  TypeScriptTranspiler(const TypeScriptTranspiler&) = delete;
  TypeScriptTranspiler& operator=(const TypeScriptTranspiler&) = delete;

  // Safe from any thread; calls run one at a time.
  // Unnamed interop handle calls get their binding's name first.
  [[nodiscard]] Result<TranspileOutput> transpile(std::string_view url, std::string_view text) override;
  [[nodiscard]] Result<package::ModuleFacts> parse_module(std::string_view url, std::string_view text) override;
  [[nodiscard]] Result<std::string> export_facts(std::string_view url, std::string_view text) override;

  [[nodiscard]] Result<TranspileOutput> transpile_typescript(std::string_view name, std::string_view text) override;
  // The compiler makes much garbage and its heap is large, so V8 would let
  // it grow by megabytes a module set before it collects.
  void release_garbage() override;

  // Starts the isolate now rather than at the first transpile.
  [[nodiscard]] Status warm_up();
  // Whether the start-up used a code cache V8 accepted.
  bool used_code_cache() const;

 private:
  struct Engine;
  Status start_locked();
  Result<TranspileOutput> transpile_locked(std::string_view url, std::string_view file_name, std::string_view text);
  Result<package::ModuleFacts> parse_locked(std::string_view url, std::string_view text);
  Result<std::string> call_helper_locked(const v8::Global<v8::Function>& helper, std::string_view url,
                                         std::string_view file_name, std::string_view text);

  std::filesystem::path cache_dir_;
  mutable std::mutex mutex_;
  std::unique_ptr<Engine> engine_;
  std::optional<Error> start_error_;
};

// One transpiler for the whole process, its code cache in `cache_dir` (the
// directory of the first call wins).
std::shared_ptr<TypeScriptTranspiler> shared_typescript_transpiler(const std::filesystem::path& cache_dir);

}  // namespace korvel::script::modules
