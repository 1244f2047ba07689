/*
 * Keeps the engine's own values in each isolate's op state: the one extension that `build`
 * registers puts a `BareValues` there, and the accessors look it up on each call, so the setup
 * object holds no per-isolate data.
 */
#include "core/session_engine/isolate_setup.h"

#include <atomic>

namespace korvel::session_engine {
namespace {

struct BareValues {
  bool captured = false;
  std::optional<std::uint32_t> depth;
};

class BareIsolateSetup final : public IsolateSetup {
 public:
  IsolateBuild build(const IsolateId&, const std::optional<script::package::KorvelCapabilities>&, const std::filesystem::path&,
                     const EngineCells&) override {
    // Shared by all setup objects in the process: the first build gets 1, the next 2, so 0 stays
    // the mark of an unfilled `IsolateBuild`.
    static std::atomic<std::uint64_t> next{1};
    IsolateBuild out;
    // Empty but not null, unlike the default member.
    out.functions = std::make_shared<std::vector<v8::Global<v8::Function>>>();
    out.instance = next.fetch_add(1);
    out.extensions.push_back({"korvel_engine", {}, {}, std::nullopt, [](script::js_runtime::OpState& state) {
                                state.put(BareValues{});
                              }});
    return out;
  }
  bool captured(script::js_runtime::OpState& state) override {
    auto* v = state.try_get<BareValues>();
    return v != nullptr && v->captured;
  }
  void set_captured(script::js_runtime::OpState& state, bool captured) override {
    // Without a `BareValues` in the state the write is dropped, and `captured` goes on answering
    // false.
    if (auto* v = state.try_get<BareValues>()) v->captured = captured;
  }
  std::optional<std::uint32_t> interop_depth(script::js_runtime::OpState& state) override {
    // A depth set to 0 is still present, distinct from one never set.
    auto* v = state.try_get<BareValues>();
    return v != nullptr ? v->depth : std::nullopt;
  }
  void set_interop_depth(script::js_runtime::OpState& state, std::uint32_t depth) override {
    if (auto* v = state.try_get<BareValues>()) v->depth = depth;
  }
  v8::MaybeLocal<v8::Function> link_callback(script::js_runtime::OpState&, v8::Isolate*, std::uint64_t) override { return {}; }
};

}  // namespace

std::shared_ptr<IsolateSetup> bare_isolate_setup() { return std::make_shared<BareIsolateSetup>(); }

}  // namespace korvel::session_engine
