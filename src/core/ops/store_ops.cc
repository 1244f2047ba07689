// Session store ops: reads, previous-generation reads and writes by interned
// root id, watches and widget bindings by producer and path, and the
// resolves that intern the roots. Values cross as JSON text both ways.

#include <functional>
#include <unordered_map>

#include <fmt/format.h>

#include "base/debug_quote.h"

#include "base/json/json_strict.h"
#include "base/log.h"
#include "core/ops/interop_write_gate.h"
#include "core/ops/op_bodies.h"
#include "core/store/runtime_catalogue.h"
#include "core/store/session_store.h"
#include "script/js_runtime/extension.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::ops {
namespace {

using store::StorePath;

const std::shared_ptr<spdlog::logger>& store_ops_log() {
  static const auto log = logger("korvel_core::ops::store");
  return log;
}

constexpr std::string_view kStateWrite = "state write";

// The root an id names and the full path of a subpath under it.
struct Address {
  const InteropRoot* root;
  StorePath path;
};

OpResult<Address> address(const KorvelOpState& state, std::uint32_t id, std::string_view subpath) {
  auto root = state.interop.root(id);
  if (!root) return std::unexpected(std::move(root.error()));
  auto path = store::resolve_root_path((*root)->path, subpath);
  if (!path) return std::unexpected(path_error(path.error()));
  return Address{*root, std::move(*path)};
}

// The parsed paths of the reads and writes a script repeats, by root and
// subpath text, shared by the journal entries of those writes: a read or
// write neither parses nor allocates its path again, and a flush meets each
// distinct path by its one holder.
struct KnownPaths {
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using Paths = std::unordered_map<std::string, store::SharedPath, TextHash, std::equal_to<>>;
  // Scripts that write ever new paths (a key a write) start it afresh.
  static constexpr std::size_t kMostPaths = 4096;
  std::unordered_map<std::uint32_t, std::pair<const InteropRoot*, Paths>> roots;
  std::size_t size = 0;
};

struct SharedAddress {
  const InteropRoot* root;
  store::SharedPath path;
};

OpResult<SharedAddress> shared_address(v8::Isolate* isolate, const KorvelOpState& state, std::uint32_t id,
                                     std::string_view subpath) {
  auto root = state.interop.root(id);
  if (!root) return std::unexpected(std::move(root.error()));
  auto& op_state = script::js_runtime::op_state(isolate);
  if (op_state.try_get<KnownPaths>() == nullptr) op_state.put(KnownPaths{});
  KnownPaths& cache = *op_state.try_get<KnownPaths>();
  auto& [cached_root, paths] = cache.roots[id];
  if (cached_root != *root) {
    cache.size -= paths.size();
    paths.clear();
    cached_root = *root;
  }
  if (auto it = paths.find(subpath); it != paths.end()) return SharedAddress{*root, it->second};
  auto path = store::resolve_root_path((*root)->path, subpath);
  if (!path) return std::unexpected(path_error(path.error()));
  auto shared = std::make_shared<const StorePath>(std::move(*path));
  if (cache.size >= KnownPaths::kMostPaths) {
    cache.roots.clear();
    cache.size = 0;
    return SharedAddress{*root, std::move(shared)};
  }
  paths.emplace(std::string(subpath), shared);
  ++cache.size;
  return SharedAddress{*root, std::move(shared)};
}

OpResult<v8::Local<v8::Value>> text_or_null(v8::Isolate* isolate, const std::optional<std::string>& text) {
  if (!text) return v8::Local<v8::Value>(v8::Null(isolate));
  v8::Local<v8::String> out;
  if (!script::js_runtime::v8_text(isolate, *text).ToLocal(&out)) {
    return std::unexpected(OpError::error("Invalid string length"));
  }
  return v8::Local<v8::Value>(out);
}

std::string key_list(const std::vector<std::string>& keys) {
  return Json(keys).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> tagged_text(const std::optional<store::TaggedRead>& read) {
  if (!read) return std::nullopt;
  switch (read->kind) {
    case store::TaggedKind::Object: return std::string("o");
    case store::TaggedKind::Array: return "a" + read->json;
    case store::TaggedKind::Value: return "v" + read->json;
  }
  return std::nullopt;
}

std::string tag_node(const store::Node& node) {
  if (node.is_object()) return "o";
  std::string out(1, node.is_array() ? 'a' : 'v');
  node.write_json(out);
  return out;
}

std::uint32_t delivery_depth(v8::Isolate* isolate) {
  const auto* depth = script::js_runtime::op_state(isolate).try_get<InteropDepth>();
  return depth != nullptr ? depth->value : 0;
}

// Tells the catalogue which state keys a write publishes.
void observe_keys(KorvelOpState& state, const InteropRoot& root, const StorePath& path, const store::Node& value) {
  if (!state.session.catalogue) return;
  if (!path.empty()) {
    state.session.catalogue->observe_state_key(*root.producer_text, path.front());
  } else if (const auto* obj = value.object_or_null()) {
    for (const auto& entry : obj->entries()) state.session.catalogue->observe_state_key(*root.producer_text, entry.spelling.view());
  }
}

OpResult<store::ProducerKey> store_producer(std::string_view text) {
  auto key = store::ProducerKey::parse(text);
  if (!key) {
    return std::unexpected(OpError::store(
        fmt::format(fmt::runtime(kUnknownProducerFormat), text::debug_quote(text))));
  }
  return std::move(*key);
}

}  // namespace

// ---- reads of the head ----

OpResult<v8::Local<v8::Value>> store_get(OpCall& call, std::uint32_t root, std::string_view subpath) {
  auto at = address(call.state, root, subpath);
  if (!at) return std::unexpected(std::move(at.error()));
  auto node = call.state.session.store->projected(at->root->producer, at->path, call.state.isolate);
  return text_or_null(call.isolate, node ? std::optional(node->to_json()) : std::nullopt);
}

OpResult<v8::Local<v8::Value>> store_get_tagged(OpCall& call, std::uint32_t root, std::string_view subpath) {
  auto at = shared_address(call.isolate, call.state, root, subpath);
  if (!at) return std::unexpected(std::move(at.error()));
  const store::StoreView view = call.state.session.store->view(at->root->producer, *at->path, call.state.isolate);
  std::optional<std::string> text;
  if (const auto* node = std::get_if<store::Node>(&view)) {
    text = tag_node(*node);
  } else if (std::holds_alternative<store::MergedView>(view)) {
    text = "o";
  }
  return text_or_null(call.isolate, text);
}

namespace {

// The isolate's own change count of the store, kept with its op state.
struct StoreChanges {
  std::shared_ptr<store::StoreChangeCount> count;
};

}  // namespace

// A one-element Float64Array over the isolate's change count, so a script
// sees the count move without a call.
v8::Local<v8::Value> store_change_count(OpCall& call) {
  auto& state = script::js_runtime::op_state(call.isolate);
  if (state.try_get<StoreChanges>() == nullptr) state.put(StoreChanges{call.state.session.store->change_count()});
  using Holder = std::shared_ptr<store::StoreChangeCount>;
  auto* holder = new Holder(state.try_get<StoreChanges>()->count);
  auto backing = v8::ArrayBuffer::NewBackingStore(
      &(*holder)->value, sizeof(double),
      [](void*, std::size_t, void* data) { delete static_cast<Holder*>(data); }, holder);
  auto buffer = v8::ArrayBuffer::New(call.isolate, std::move(backing));
  return v8::Float64Array::New(buffer, 0, 1);
}

OpResult<v8::Local<v8::Value>> store_keys(OpCall& call, std::uint32_t root, std::string_view subpath) {
  auto at = address(call.state, root, subpath);
  if (!at) return std::unexpected(std::move(at.error()));
  const store::StoreView view = call.state.session.store->view(at->root->producer, at->path, call.state.isolate);
  std::vector<std::string> keys;
  const store::Node* base = nullptr;
  const std::vector<std::string>* additions = nullptr;
  if (const auto* node = std::get_if<store::Node>(&view)) {
    if (!node->is_object()) return v8::Local<v8::Value>(v8::Null(call.isolate));
    base = node;
  } else if (const auto* merged = std::get_if<store::MergedView>(&view)) {
    if (merged->base) base = &*merged->base;
    additions = &merged->pending_keys;
  } else {
    return v8::Local<v8::Value>(v8::Null(call.isolate));
  }
  if (const auto* obj = base != nullptr ? base->object_or_null() : nullptr) {
    for (const auto& entry : obj->entries()) keys.emplace_back(entry.spelling.view());
  }
  if (additions != nullptr) {
    for (const std::string& key : *additions) {
      const bool listed = std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return ascii_iequals(k, key); });
      if (!listed) keys.push_back(key);
    }
  }
  return text_or_null(call.isolate, key_list(keys));
}

// ---- reads of the previous generation ----

OpResult<v8::Local<v8::Value>> store_previous_get(OpCall& call, std::uint32_t root, std::string_view subpath) {
  auto at = address(call.state, root, subpath);
  if (!at) return std::unexpected(std::move(at.error()));
  return text_or_null(call.isolate,
                      call.state.session.store->previous_get_json(at->root->producer, at->path, call.state.isolate));
}

OpResult<v8::Local<v8::Value>> store_previous_get_tagged(OpCall& call, std::uint32_t root, std::string_view subpath) {
  auto at = address(call.state, root, subpath);
  if (!at) return std::unexpected(std::move(at.error()));
  return text_or_null(call.isolate, tagged_text(call.state.session.store->previous_get_tagged(
                                        at->root->producer, at->path, call.state.isolate)));
}

OpResult<v8::Local<v8::Value>> store_previous_keys(OpCall& call, std::uint32_t root, std::string_view subpath) {
  auto at = address(call.state, root, subpath);
  if (!at) return std::unexpected(std::move(at.error()));
  auto keys = call.state.session.store->previous_keys(at->root->producer, at->path, call.state.isolate);
  return text_or_null(call.isolate, keys ? std::optional(key_list(*keys)) : std::nullopt);
}

// ---- writes ----

OpResult<> store_set(OpCall& call, std::uint32_t root, std::string_view subpath, std::string&& value) {
  KorvelOpState& state = call.state;
  auto at = shared_address(call.isolate, state, root, subpath);
  if (!at) return std::unexpected(std::move(at.error()));
  bool collided = false;
  bool compact = false;
  auto node = store::parse_node(value, collided, store::kMaxValueDepth, nullptr, &compact);
  if (!node) return std::unexpected(OpError::store(fmt::format("korvel: store value must be JSON: {}", node.error().message())));
  auto gate = gate_interop_write(state, *at->root, kStateWrite);
  if (!gate) return std::unexpected(std::move(gate.error()));
  if (!*gate) return {};
  observe_keys(state, *at->root, *at->path, *node);
  // A compact text is already what the flush would write out for watchers.
  store::SharedText json = compact ? store::make_text(std::move(value)) : nullptr;
  auto written = state.session.store->set_node(at->root->producer, std::move(at->path), std::move(*node), collided,
                                               state.isolate, delivery_depth(call.isolate), std::move(json));
  if (!written) {
    const std::string text = fmt::format("korvel: {}", written.error().message());
    if (written.error().is_budget()) store_ops_log()->warn("{}", text);
    return std::unexpected(OpError::store(text));
  }
  if (*written) {
    queue_own_action(state, session::RuntimeAction::Echo{session::share_text(fmt::format(
                                "[interop] {}: a published object contained two case-fold-equal spellings of one key "
                                "(keys are case-insensitive); the later value won",
                                *at->root->producer_text))});
  }
  return {};
}

// ---- watches and bindings ----

OpResult<std::uint32_t> store_watch(OpCall& call, std::string_view producer, std::string_view path,
                                    v8::Local<v8::Function> callback, bool per_write) {
  auto key = store_producer(producer);
  if (!key) return std::unexpected(std::move(key.error()));
  auto segments = store::parse_store_path(path);
  if (!segments) return std::unexpected(path_error(segments.error()));
  FunctionHandles& functions = *call.state.function_handles;
  const std::uint64_t function = functions.size();
  functions.emplace_back(call.isolate, callback);
  return call.state.session.store->watch(std::move(*key), std::move(*segments), call.state.isolate, function, per_write);
}

void store_unwatch(OpCall& call, std::uint32_t token) { call.state.session.store->unwatch(token, call.state.isolate); }

OpResult<std::uint32_t> store_bind(OpCall& call, std::string_view producer, std::string_view path) {
  auto key = store_producer(producer);
  if (!key) return std::unexpected(std::move(key.error()));
  auto segments = store::parse_store_path(path);
  if (!segments) return std::unexpected(path_error(segments.error()));
  auto bound = call.state.session.store->bind(std::move(*key), std::move(*segments));
  if (!bound) return std::unexpected(OpError::store(fmt::format("korvel: {}", bound.error().message())));
  return bound->first;
}

// ---- root resolution ----

OpResult<std::uint32_t> interop_resolve_creator(OpCall& call, std::string_view descriptor) {
  static const store::Homes kNoHomes;
  const store::Homes& homes = call.state.session.homes ? *call.state.session.homes : kNoHomes;
  return call.state.interop.resolve_creator(descriptor, homes, call.state.isolate);
}

OpResult<std::uint32_t> interop_resolve_producer_root(OpCall& call, std::uint32_t creator, std::string_view path) {
  return call.state.interop.resolve_producer_root(creator, path);
}

OpResult<std::uint32_t> interop_resolve_consumer_root(OpCall& call, std::string_view producer, std::string_view path) {
  return call.state.interop.resolve_consumer_root(producer, path);
}

OpResult<std::uint32_t> interop_resolve_previous_root(OpCall& call, std::uint32_t base) {
  return call.state.interop.resolve_previous_root(base);
}

}  // namespace korvel::ops

namespace korvel::ops {

// ---- declarations ----

OpResult<> interop_declare(OpCall& call, std::uint32_t creator, std::string_view kind, std::string_view name) {
  auto root = call.state.interop.root(creator);
  if (!root) return std::unexpected(std::move(root.error()));
  store::InteropKind handle_kind;
  if (kind == "state") {
    handle_kind = store::InteropKind::State;
  } else if (kind == "event") {
    handle_kind = store::InteropKind::Event;
  } else if (kind == "procedure") {
    handle_kind = store::InteropKind::Procedure;
  } else {
    return std::unexpected(OpError::store(fmt::format(
        "korvel: unknown interop handle kind {}", text::debug_quote(kind))));
  }
  if (!call.state.session.catalogue) return {};
  store::RuntimeCatalogue& catalogue = *call.state.session.catalogue;
  if (auto* entry = catalogue.admit(*(*root)->producer_text, handle_kind, ascii_lower(name), name, true)) {
    entry->created_at_run_time = true;
    catalogue.mark_changed();
  }
  return {};
}

}  // namespace korvel::ops
