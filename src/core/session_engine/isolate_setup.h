#pragma once

// How the script engine equips each isolate it creates: the program's
// extensions (host operations and their script-side modules) with the
// isolate's function-handle list and instance number, and the few op-state
// values the engine itself reads or puts around a call (the alias capture
// flag, the interop depth, the table of link callbacks). The host operations
// own those values; the engine reaches them only through this interface.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <v8.h>

#include "core/lines/styled_line.h"
#include "core/session/interop_bus.h"
#include "core/ops/automation_singletons.h"
#include "core/session/isolate_id.h"
#include "core/store/session_store.h"
#include "script/package/capabilities.h"
#include "script/js_runtime/extension.h"

namespace korvel::session_engine {

using session::IsolateId;

using session::EventSubscriber;
using session::EventSubscriberMap;
using session::SharedEventSubscribers;
// The line now being processed; empty between lines.
using SharedCurrentLine = std::shared_ptr<std::weak_ptr<const lines::StyledLine>>;
// An isolate's registered script functions; a function id is a position.
using SharedFunctionList = std::shared_ptr<std::vector<v8::Global<v8::Function>>>;

// What the engine creates once per engine and hands to every isolate.
struct EngineCells {
  SharedEventSubscribers subscribers;
  session::SharedMessageBus messages;
  SharedCurrentLine current_line;
  // Where each planned package's installed instance runs.
  std::shared_ptr<store::Homes> homes;
  std::shared_ptr<ops::AutomationSingletons> singletons;
};

struct IsolateBuild {
  std::vector<script::js_runtime::Extension> extensions;  // in installation order
  SharedFunctionList functions;
  std::uint64_t instance = 0;
};

class IsolateSetup {
 public:
  virtual ~IsolateSetup() = default;

  // `grants` absent: the main isolate, which holds every capability.
  virtual IsolateBuild build(const IsolateId& isolate, const std::optional<script::package::KorvelCapabilities>& grants,
                             const std::filesystem::path& data_dir, const EngineCells& cells) = 0;

  virtual bool captured(script::js_runtime::OpState& state) = 0;
  virtual void set_captured(script::js_runtime::OpState& state, bool captured) = 0;
  // Absent until the first call into the isolate.
  virtual std::optional<std::uint32_t> interop_depth(script::js_runtime::OpState& state) = 0;
  virtual void set_interop_depth(script::js_runtime::OpState& state, std::uint32_t depth) = 0;
  // The click handler behind a callback link, while the isolate still keeps
  // it; an empty handle otherwise.
  virtual v8::MaybeLocal<v8::Function> link_callback(script::js_runtime::OpState& state, v8::Isolate* isolate,
                                                     std::uint64_t id) = 0;
};

// Isolates without the program's host operations: no extensions, and the
// engine's own values in the op state. Scripts still run, with their web
// globals; what they would ask of the session is not there.
std::shared_ptr<IsolateSetup> bare_isolate_setup();

}  // namespace korvel::session_engine
