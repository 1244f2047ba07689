#pragma once

// Extensions: how the program adds host operations ("ops") and script-side
// modules to a runtime. An extension lists its ops, its `ext:` modules with
// one entry module that the runtime evaluates at creation, in installation
// order, and an initialiser that fills the runtime's op state.
//
// Ops are V8 function callbacks. An op whose arguments are numbers and
// strings may add a fast-call entry (V8's CFunction) that runs the same body;
// optimised code calls it directly. Extension modules reach their ops by
// importing them from "ext:core/ops"; scripts outside `ext:` cannot.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <v8-fast-api-calls.h>
#include <v8.h>

namespace korvel::script::js_runtime {

// One value per type, shared by every op of a runtime. Ops read it on every
// call, so a type finds its value by a number of its own rather than by
// hashing its name.
class OpState {
 public:
  template <class T>
  void put(T value) {
    const std::size_t slot = slot_of<T>();
    if (slot >= values_.size()) values_.resize(slot + 1);
    values_[slot] = std::make_shared<T>(std::move(value));
  }
  template <class T>
  T* try_get() {
    const std::size_t slot = slot_of<T>();
    return slot < values_.size() ? static_cast<T*>(values_[slot].get()) : nullptr;
  }
  template <class T>
  bool has() const {
    const std::size_t slot = slot_of<T>();
    return slot < values_.size() && values_[slot] != nullptr;
  }

 private:
  static std::size_t next_slot() {
    static std::atomic<std::size_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
  }
  template <class T>
  static std::size_t slot_of() {
    static const std::size_t slot = next_slot();
    return slot;
  }

  std::vector<std::shared_ptr<void>> values_;
};

struct OpDecl {
  std::string name;  // op_korvel_<family>_<verb>
  v8::FunctionCallback slow = nullptr;
  // Optional; must have static storage duration.
  const v8::CFunction* fast = nullptr;
};

struct ExtensionModule {
  std::string specifier;  // "ext:<extension>/<file>"
  std::string code;       // JavaScript
};

struct Extension {
  std::string name;
  std::vector<OpDecl> ops;
  std::vector<ExtensionModule> modules;
  // The specifier of the module, among `modules`, that runs at creation.
  std::optional<std::string> entry_module;
  // Runs when the runtime is created, before any entry module.
  std::function<void(OpState&)> init_state;
};

// The op state of the runtime that owns `isolate`; for ops, slow and fast.
OpState& op_state(v8::Isolate* isolate);

struct Mailbox;

// The completion of an op whose work goes on off the runtime thread: from the
// moment it is taken until its work has run, the runtime's loop counts an op
// in flight, so the session keeps polling. `post` (callable from any thread,
// once) queues the work for the loop's next turn; a completion dropped
// unposted ends the count all the same. The work runs in the context only
// while the runtime lives; after that it is dropped on the posting thread,
// so it must hold no V8 handle.
class AsyncCompletion {
 public:
  AsyncCompletion() = default;
  explicit AsyncCompletion(std::shared_ptr<Mailbox> mailbox) : mailbox_(std::move(mailbox)) {}
  AsyncCompletion(AsyncCompletion&& other) noexcept : mailbox_(std::move(other.mailbox_)) {}
  AsyncCompletion& operator=(AsyncCompletion&& other) noexcept;
  AsyncCompletion(const AsyncCompletion&) = delete;
  AsyncCompletion& operator=(const AsyncCompletion&) = delete;
  ~AsyncCompletion();

  void post(std::function<void(v8::Local<v8::Context>)> work);

 private:
  std::shared_ptr<Mailbox> mailbox_;
};

// Takes a completion for the runtime that owns `isolate`; on its thread.
AsyncCompletion begin_async_op(v8::Isolate* isolate);

// While it lives, the JavaScript call in progress on `isolate` has no time
// limit: for an op that waits on work outside the runtime which the script
// cannot hurry (the session's maps still loading). The limit starts again
// in full when it goes. On the runtime's thread.
class UntimedWait {
 public:
  explicit UntimedWait(v8::Isolate* isolate);
  ~UntimedWait();
  UntimedWait(const UntimedWait&) = delete;
  UntimedWait& operator=(const UntimedWait&) = delete;

 private:
  v8::Isolate* isolate_;
};

}  // namespace korvel::script::js_runtime
