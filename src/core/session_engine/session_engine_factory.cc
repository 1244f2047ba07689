/*
 * Turns a session's runtime state into the inputs of a SessionScriptEngine and supplies the host
 * operations its isolates run with. program_engine_factory fills an EngineServices once and hands
 * it to make_session_engine_factory, whose returned function then builds an engine for the runtime
 * it is given. Unless the services bring their own setup, that function makes a
 * KorvelIsolateSetup, which the engine uses to build isolates and to reach per-isolate values kept
 * in op state. The callbacks passed in share the runtime's output, action queue and log with the
 * engine.
 */
#include "core/session_engine/session_engine_factory.h"

#include "core/package_plan/local_packages.h"
#include "core/package_plan/registry_provider.h"
#include "core/runtime/inner.h"
#include "core/runtime/registry.h"
#include "core/ops/isolate_extensions.h"
#include "core/ops/korvel_op_state.h"
#include "core/ops/link_callbacks.h"
#include "core/script_typings/editor_workspace.h"
#include "core/session/action_sender.h"
#include "core/session_engine/session_script_engine.h"
#include "script/modules/package_text.h"
#include "script/modules/typescript_transpiler.h"

namespace korvel::session_engine {
namespace {

// Holds the session-wide handles and adds one engine's cells at each build. The accessors work on
// the op state they are passed and accept one that lacks the entry they look for.
class KorvelIsolateSetup final : public IsolateSetup {
 public:
  KorvelIsolateSetup(ops::SessionHandles handles, session::SessionId id, ops::WidgetExtensionFactory widgets,
                     ops::SharedScriptMapper mapper)
      : handles_(std::move(handles)), id_(id), widgets_(std::move(widgets)), mapper_(std::move(mapper)) {}

  IsolateBuild build(const IsolateId& isolate, const std::optional<script::package::KorvelCapabilities>& grants,
                     const std::filesystem::path& data_dir, const EngineCells& cells) override {
    // Works on a copy, so handles_ keeps its null current line and one engine's cells never stay
    // behind in the setup.
    ops::SessionHandles handles = handles_;
    handles.current_line = cells.current_line;
    handles.homes = cells.homes;
    handles.event_subscribers = cells.subscribers;
    handles.messages = cells.messages;
    handles.singletons = cells.singletons;
    // Absent grants become KorvelGrants::all(), not an empty set: a caller that wants an isolate
    // restricted has to pass a value.
    auto built = ops::build_isolate_extensions(handles, id_, isolate,
                                          grants ? ops::KorvelGrants::from(*grants) : ops::KorvelGrants::all(),
                                          data_dir.string(), widgets_, mapper_);
    return {std::move(built.extensions), std::move(built.function_handles), built.instance};
  }
  bool captured(script::js_runtime::OpState& state) override {
    auto* s = state.try_get<ops::KorvelOpState>();
    return s != nullptr && s->capture;
  }
  void set_captured(script::js_runtime::OpState& state, bool captured) override {
    if (auto* s = state.try_get<ops::KorvelOpState>()) s->capture = captured;
  }
  std::optional<std::uint32_t> interop_depth(script::js_runtime::OpState& state) override {
    auto* d = state.try_get<ops::InteropDepth>();
    // An absent depth stays distinct from a stored 0; the engine's DepthScope reads it as 0 and
    // puts that back after the call.
    return d != nullptr ? std::optional(d->value) : std::nullopt;
  }
  void set_interop_depth(script::js_runtime::OpState& state, std::uint32_t depth) override {
    // Set twice a call: the value is written in place once it is there.
    if (auto* d = state.try_get<ops::InteropDepth>()) {
      d->value = depth;
    } else {
      state.put(ops::InteropDepth{depth});
    }
  }
  // The engine has already matched the link's instance with the live
  // isolate's, so the table's own instance is the one to look under.
  v8::MaybeLocal<v8::Function> link_callback(script::js_runtime::OpState& state, v8::Isolate* isolate,
                                             std::uint64_t callback) override {
    const auto* table = state.try_get<ops::LinkCallbacks>();
    if (table == nullptr) return {};
    auto handler = table->find(isolate, table->instance(), callback);
    // An empty result makes invoke_link_callback finish as Done without calling anything, so an
    // unknown callback number is no script error.
    if (!handler) return {};
    return *handler;
  }

 private:
  ops::SessionHandles handles_;
  session::SessionId id_;
  ops::WidgetExtensionFactory widgets_;
  ops::SharedScriptMapper mapper_;
};

}  // namespace

std::shared_ptr<IsolateSetup> korvel_isolate_setup(runtime::Inner& inner,
                                                   std::function<std::vector<script::js_runtime::Extension>()> widgets,
                                                   ops::SharedScriptMapper mapper) {
  // The current-line cell is each engine's own; build() puts it in.
  return std::make_shared<KorvelIsolateSetup>(ops::SessionHandles::of(inner, nullptr), inner.id, std::move(widgets),
                                              std::move(mapper));
}

engine::ScriptEngineFactory make_session_engine_factory(EngineServices services) {
  // The captured services are const in this lambda, so what an engine takes from them is copied
  // and the factory can be called again for another runtime.
  return [services = std::move(services)](runtime::Inner& inner) -> Result<std::unique_ptr<engine::ScriptEngine>> {
    EngineInputs in;
    in.session_id = inner.id;
    in.home = inner.home;
    in.server = *inner.server;
    // Notices join the main pane in order with everything else the runtime
    // shows, and are counted as lines only as they go out.
    in.notice = [&inner](std::string_view text) { inner.output.echo_str_sync(text); };
    in.show_queued_echoes = [&inner] {
      auto& queued = *inner.pending_actions;
      // Shows the queued echoes in order and takes them out, leaving other actions in their
      // places: Echo a, some other action, EchoStyled b prints a then b and leaves the one action
      // queued. erase returns the next element, so only the branch that keeps an action advances
      // the iterator.
      for (auto it = queued.begin(); it != queued.end();) {
        if (auto* echo = it->get_if<session::RuntimeAction::Echo>()) {
          inner.output.echo_str_sync(*echo->text);
        } else if (auto* styled = it->get_if<session::RuntimeAction::EchoStyled>()) {
          inner.output.echo_styled_lines_sync(styled->lines);
        } else {
          ++it;
          continue;
        }
        it = queued.erase(it);
      }
    };
    // Owns a copy of the sender instead of referring to inner, because isolates' wakers call this
    // from other threads.
    in.wake = [sender = inner.own_sender] {
      // Fails only once the runtime has ended, when there is nothing to wake.
      (void)session::post_action(sender, session::RuntimeAction::Noop{});
    };
    // The same queue that show_queued_echoes drains, shared and not copied.
    in.own_actions = inner.pending_actions;
    in.catalogue = inner.catalogue;
    // A supplied setup replaces the default one whole: services.widgets and services.mapper are
    // then not used here.
    in.setup = services.setup ? services.setup : korvel_isolate_setup(inner, services.widgets, services.mapper);
    in.providers = services.providers;
    in.backend = services.backend;
    in.transpiler = services.transpiler;
    in.limits = services.limits;
    in.plan_services = services.plan_services;
    // A loader supplied with the services wins. If the home directory can't be resolved the loader
    // stays empty, and no error is raised at this point.
    if (!in.plan_services.load_local_package) {
      if (auto home = inner.home.dir()) {
        // The directory is computed once and held by value, as home ends with this block: home /h
        // and server alpha give /h/alpha.
        in.plan_services.load_local_package = [server_dir = *home / *inner.server](std::string_view name) {
          return package_plan::load_local_package(server_dir, name);
        };
      }
    }
    in.termination = inner.script_termination;
    // The stuck runtime writes no more of the log: the network side does.
    in.unresponsive = [id = inner.id, log = inner.log_handover] {
      log->take_over();
      runtime::registry::mark_unresponsive(id);
    };
    auto engine = SessionScriptEngine::create(std::move(in));
    if (!engine) return std::unexpected(std::move(engine.error()));
    return std::unique_ptr<engine::ScriptEngine>(std::move(*engine));
  };
}

// home is read only during this call and not kept. The backend and transpiler made here are shared
// by every engine the returned factory builds.
engine::ScriptEngineFactory program_engine_factory(
    const config::Home& home, std::string registry_url, cloud::api::CredentialSource credentials,
    std::function<std::vector<script::js_runtime::Extension>()> widgets, ops::SharedScriptMapper mapper) {
  EngineServices services;
  services.backend =
      std::make_shared<package_plan::RegistryPackageBackend>(std::move(registry_url), std::move(credentials));
  services.widgets = std::move(widgets);
  services.mapper = std::move(mapper);
  // Both branches set a transpiler, since the handle extraction below dereferences it; without a
  // home directory it is given an empty cache path.
  if (auto dir = home.dir()) {
    services.transpiler = script::modules::shared_typescript_transpiler(*dir / "caches" / "typescript");
  } else {
    services.transpiler = script::modules::shared_typescript_transpiler({});
  }
  // The typings pass lists the handles of each package's entry module with
  // the same parser.
  services.plan_services.extract_interop_handles = [parser = services.transpiler](std::string_view url,
                                                                                   std::string_view text) {
    return script::modules::extract_interop_handles(*parser, url, text);
  };
  services.plan_services.ensure_script_tsconfig_in = script_typings::ensure_script_tsconfig_in;
  return make_session_engine_factory(std::move(services));
}

}  // namespace korvel::session_engine
