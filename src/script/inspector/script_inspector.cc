#include "script/inspector/script_inspector.h"

#include <chrono>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <v8-inspector.h>
#include <v8.h>

#include "base/log.h"
#include "base/utf8.h"
#include "script/inspector/inbox.h"
#include "script/inspector/inspector_server.h"
#include "script/js_runtime/script_runtime.h"

namespace korvel::script::inspector {
namespace {

// The runtime has one context, so one context group.
constexpr int kContextGroup = 1;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_script::inspector");
  return l;
}


// V8's eight-bit protocol strings are Latin-1, its sixteen-bit ones UTF-16;
// the WebSocket carries UTF-8.
std::string to_utf8(const v8_inspector::StringView& view) {
  std::string out;
  out.reserve(view.length());
  if (view.is8Bit()) {
    for (std::size_t i = 0; i < view.length(); ++i) append_utf8(out, view.characters8()[i]);
    return out;
  }
  const std::uint16_t* s = view.characters16();
  for (std::size_t i = 0; i < view.length(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < view.length() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

// Bad UTF-8 from a front end becomes U+FFFD rather than a refused message.
std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else {
      const std::size_t need = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
      if (need > 0 && i + need <= text.size()) {
        char32_t v = b & (0x3F >> (need - 1));
        bool ok = true;
        for (std::size_t k = 1; k < need; ++k) {
          const auto n = static_cast<unsigned char>(text[i + k]);
          if ((n & 0xC0) != 0x80) {
            ok = false;
            break;
          }
          v = (v << 6) | (n & 0x3F);
        }
        const char32_t min = need == 2 ? 0x80 : need == 3 ? 0x800 : 0x10000;
        if (ok && v >= min && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          c = v;
          len = need;
        }
      }
    }
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += len;
  }
  return out;
}

v8_inspector::StringView view_of(std::string_view latin1) {
  return {reinterpret_cast<const std::uint8_t*>(latin1.data()), latin1.size()};
}

class Channel final : public v8_inspector::V8Inspector::Channel {
 public:
  explicit Channel(std::shared_ptr<FrontendLink> link) : link_(std::move(link)) {}
  void sendResponse(int, std::unique_ptr<v8_inspector::StringBuffer> message) override {
    link_->send(to_utf8(message->string()));
  }
  void sendNotification(std::unique_ptr<v8_inspector::StringBuffer> message) override {
    link_->send(to_utf8(message->string()));
  }
  void flushProtocolNotifications() override {}

 private:
  std::shared_ptr<FrontendLink> link_;
};

}  // namespace

// The runtime-thread half: V8's inspector, its client and one session per
// connected front end.
class ScriptInspector::Agent final : public v8_inspector::V8InspectorClient,
                                     public std::enable_shared_from_this<ScriptInspector::Agent> {
 public:
  Agent(js_runtime::ScriptRuntime& runtime, std::shared_ptr<Inbox> inbox, std::string name)
      : runtime_(runtime), isolate_(runtime.isolate()), inbox_(std::move(inbox)), name_(std::move(name)) {
    js_runtime::ScriptRuntime::Scope scope(runtime_);
    context_.Reset(isolate_, scope.context());
    inspector_ = v8_inspector::V8Inspector::create(isolate_, this);
    v8_inspector::V8ContextInfo info(scope.context(), kContextGroup, view_of(name_));
    // Front ends evaluate in the default context of the group.
    static constexpr std::string_view kAux = R"({"isDefault":true})";
    info.auxData = view_of(kAux);
    inspector_->contextCreated(info);
  }

  // Hooks the agent to the threads that feed it; after construction, since
  // they hold it weakly.
  void attach() {
    std::weak_ptr<Agent> weak = weak_from_this();
    {
      std::lock_guard lock(interrupt_agents_mutex());
      interrupt_agents()[isolate_] = weak;
    }
    auto* isolate = isolate_;
    js_runtime::ScriptRuntime* runtime = &runtime_;
    inbox_->set_wake([weak, isolate, runtime] {
      // A running script takes the messages at its next interrupt check;
      // an idle runtime at its next event-loop turn. Whichever comes first
      // finds them, the other finds none.
      isolate->RequestInterrupt(&Agent::on_interrupt, nullptr);
      runtime->post_completion([weak](v8::Local<v8::Context>) {
        if (auto agent = weak.lock()) agent->dispatch_waiting(false);
      });
    });
    runtime_.set_termination_listener([inbox = inbox_] { inbox->interrupt(); });
    // A front end may have connected before the wake was in place.
    runtime_.post_completion([weak](v8::Local<v8::Context>) {
      if (auto agent = weak.lock()) agent->dispatch_waiting(false);
    });
  }

  ~Agent() override {
    inbox_->set_wake(nullptr);
    {
      std::lock_guard lock(interrupt_agents_mutex());
      auto it = interrupt_agents().find(isolate_);
      if (it != interrupt_agents().end() && it->second.expired()) interrupt_agents().erase(it);
    }
    runtime_.set_termination_listener(nullptr);
    v8::Isolate::Scope isolate_scope(isolate_);
    v8::HandleScope handle_scope(isolate_);
    sessions_.clear();
    inspector_->contextDestroyed(context_.Get(isolate_));
    inspector_.reset();
    context_.Reset();
  }

  // Takes every waiting event in order. Outside a pause it does nothing
  // while a message is being dispatched, so a session is never re-entered
  // from an interrupt inside its own dispatch.
  void dispatch_waiting(bool in_pause) {
    if (dispatch_depth_ > 0 && !in_pause) return;
    InspectorEvent event;
    while (inbox_->take(event)) handle(std::move(event));
  }

  void runMessageLoopOnPause(int) override {
    if (paused_) return;
    paused_ = true;
    quit_ = false;
    runtime_.pause_time_limit();
    while (!quit_) {
      dispatch_waiting(true);
      if (quit_ || runtime_.terminated()) break;
      // With no front end left nobody can resume; go on running.
      if (!has_live_session()) break;
      inbox_->wait();
    }
    runtime_.resume_time_limit();
    paused_ = false;
  }

  void quitMessageLoopOnPause() override { quit_ = true; }

  v8::Local<v8::Context> ensureDefaultContextInGroup(int) override { return context_.Get(isolate_); }

  double currentTimeMS() override {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  }

 private:
  struct Session {
    std::unique_ptr<Channel> channel;
    std::unique_ptr<v8_inspector::V8InspectorSession> session;
    int dispatching = 0;
    bool closing = false;
  };

  // An interrupt V8 never runs (its isolate idle until disposed) cannot free
  // what it carries, so it carries nothing: the agent is found by isolate.
  // Never destroyed: an agent may outlive static destruction at exit.
  static std::mutex& interrupt_agents_mutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
  }
  static std::map<v8::Isolate*, std::weak_ptr<Agent>>& interrupt_agents() {
    static auto* agents = new std::map<v8::Isolate*, std::weak_ptr<Agent>>;
    return *agents;
  }

  static void on_interrupt(v8::Isolate* isolate, void*) {
    std::shared_ptr<Agent> agent;
    {
      std::lock_guard lock(interrupt_agents_mutex());
      auto it = interrupt_agents().find(isolate);
      if (it != interrupt_agents().end()) agent = it->second.lock();
    }
    if (agent) agent->dispatch_waiting(false);
  }

  bool has_live_session() const {
    for (const auto& [id, session] : sessions_) {
      if (!session->closing) return true;
    }
    return false;
  }

  void handle(InspectorEvent event) {
    switch (event.kind) {
      case InspectorEvent::Kind::Connected: {
        auto session = std::make_unique<Session>();
        session->channel = std::make_unique<Channel>(std::move(event.link));
        session->session = inspector_->connect(kContextGroup, session->channel.get(), v8_inspector::StringView());
        sessions_[event.connection] = std::move(session);
        log()->info("Debugger attached to the script inspector");
        break;
      }
      case InspectorEvent::Kind::Message: {
        auto it = sessions_.find(event.connection);
        if (it == sessions_.end() || it->second->closing) break;
        Session& session = *it->second;
        const std::u16string text = to_utf16(event.text);
        ++dispatch_depth_;
        ++session.dispatching;
        session.session->dispatchProtocolMessage(
            v8_inspector::StringView(reinterpret_cast<const std::uint16_t*>(text.data()), text.size()));
        --session.dispatching;
        --dispatch_depth_;
        // A front end that left while its own message ran goes now.
        if (session.closing && session.dispatching == 0) sessions_.erase(event.connection);
        break;
      }
      case InspectorEvent::Kind::Disconnected: {
        auto it = sessions_.find(event.connection);
        if (it == sessions_.end()) break;
        log()->info("Debugger detached from the script inspector");
        if (it->second->dispatching > 0) {
          // Its dispatch is further up this stack (paused inside it): let
          // the script go on, and drop the session once that unwinds.
          it->second->closing = true;
          it->second->session->resume();
        } else {
          // Dropping the last session that paused the script resumes it.
          sessions_.erase(it);
        }
        break;
      }
    }
  }

  js_runtime::ScriptRuntime& runtime_;
  v8::Isolate* isolate_;
  std::shared_ptr<Inbox> inbox_;
  std::string name_;
  v8::Global<v8::Context> context_;
  std::unique_ptr<v8_inspector::V8Inspector> inspector_;
  std::map<std::uint64_t, std::unique_ptr<Session>> sessions_;
  int dispatch_depth_ = 0;
  bool paused_ = false;
  bool quit_ = false;
};

Result<std::unique_ptr<ScriptInspector>> ScriptInspector::start(js_runtime::ScriptRuntime& runtime, InspectorOptions options,
                                                                std::string token) {
  auto inbox = std::make_shared<Inbox>();
  auto server = InspectorServer::start(options.address, {options.name, options.url}, inbox, std::move(token));
  if (!server) {
    const auto& a = options.address;
    const std::string where = a.address().is_v6() ? fmt::format("[{}]:{}", a.address().to_string(), a.port())
                                                  : fmt::format("{}:{}", a.address().to_string(), a.port());
    return make_error(fmt::format("failed to start script inspector server at {}", where), std::move(server.error()));
  }
  std::unique_ptr<ScriptInspector> inspector(new ScriptInspector());
  inspector->server_ = std::move(*server);
  inspector->agent_ = std::make_shared<Agent>(runtime, inbox, options.name);
  inspector->agent_->attach();
  return inspector;
}

ScriptInspector::~ScriptInspector() {
  // The network thread first, so nothing more arrives for the agent.
  server_.reset();
  agent_.reset();
}

boost::asio::ip::tcp::endpoint ScriptInspector::address() const { return server_->address(); }

const std::string& ScriptInspector::token() const { return server_->token(); }

}  // namespace korvel::script::inspector
