#pragma once

// The answers to an isolate's exit creations. The map's operation task
// hands them over as their batch enters the snapshot; the batch then
// crosses to the isolate's loop as one post and is settled there in one
// handler. While any answer is owed, the loop counts an op in flight.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <v8.h>

#include "cloud/mapper/sync_operation.h"
#include "script/js_runtime/extension.h"

namespace korvel::ops {

// A colour to give the exit once it exists: storage creates exits without.
struct ExitPaint {
  map::RoomKey room;
  std::string color;
};

class ExitAnswers final : public mapper::ExitCreators, public std::enable_shared_from_this<ExitAnswers> {
 public:
  // Settles one creation's promise on the isolate's thread, inside a handle
  // scope.
  using Settle = void (*)(v8::Isolate* isolate, std::uint64_t ticket, cloud::api::CloudResult<map::Exit>&& result,
                          std::optional<ExitPaint>&& paint);

  explicit ExitAnswers(Settle settle) : settle_(settle) {}

  // On the isolate's thread, before the exit with `ticket` is queued.
  void expect(v8::Isolate* isolate, std::uint64_t ticket, std::optional<ExitPaint> paint);

  void answer(std::uint64_t ticket, cloud::api::CloudResult<map::Exit> result) override;
  void flush() override;

 private:
  void settle_ready(v8::Local<v8::Context> context);

  const Settle settle_;
  // The isolate's thread only.
  std::unordered_map<std::uint64_t, ExitPaint> paints_;

  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, cloud::api::CloudResult<map::Exit>>> ready_;
  // Keeps the loop's count while answers are owed and no post carries it.
  script::js_runtime::AsyncCompletion held_;
  bool holding_ = false;
  bool posted_ = false;
  std::uint64_t owed_ = 0;
};

}  // namespace korvel::ops
