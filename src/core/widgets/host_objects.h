#pragma once

// The widgets extension's state in one isolate: the session's registry, the
// element and element-list classes scripts hold, and the script functions
// that elements call back, which may be let go of on the interface thread
// but are released on the isolate's own.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <v8.h>

#include "core/session/runtime_action.h"
#include "core/widgets/element.h"
#include "core/widgets/widget_root.h"

namespace korvel::widgets {

// The handles of script functions that elements hold. One let go of off the
// isolate's thread waits here until the isolate's next widget operation
// frees it. When the isolate goes, every handle still held is emptied on its
// thread, so a holder that outlives the isolate frees only its own memory.
class FunctionReleases {
 public:
  // A new handle, from the isolate's thread.
  void track(v8::Global<v8::Function>* function);
  // From any thread; the caller must not touch the handle again.
  void let_go(v8::Global<v8::Function>* function);
  // On the isolate's thread.
  void drain();
  // On the isolate's thread, before the isolate goes.
  void close();

 private:
  std::mutex mutex_;
  bool open_ = true;
  std::unordered_set<v8::Global<v8::Function>*> held_;
  std::vector<v8::Global<v8::Function>*> pending_;
};

// A script function held by an element: the callback handle of widget
// messages and runtime calls.
class HeldFunction final : public session::ScriptFunction {
 public:
  HeldFunction(v8::Isolate* isolate, v8::Local<v8::Function> function, std::shared_ptr<FunctionReleases> releases);
  ~HeldFunction() override;
  HeldFunction(const HeldFunction&) = delete;
  HeldFunction& operator=(const HeldFunction&) = delete;

  [[nodiscard]] bool owned_by(const v8::Isolate* isolate) const { return isolate == isolate_; }
  // On the owning isolate's thread only.
  [[nodiscard]] v8::Local<v8::Function> get(v8::Isolate* isolate) const { return function_->Get(isolate); }

 private:
  v8::Isolate* isolate_;
  v8::Global<v8::Function>* function_;
  std::shared_ptr<FunctionReleases> releases_;
};

class WidgetsIsolate;

// What a script's element or element-list object wraps.
struct HostBox {
  virtual ~HostBox() = default;
  v8::Global<v8::Object> handle;
  WidgetsIsolate* owner = nullptr;
};
struct ElementBox final : HostBox {
  Element element;
};
struct ElementListBox final : HostBox {
  std::vector<Element> items;
};

class WidgetsIsolate {
 public:
  WidgetsIsolate(WidgetRoot root, std::weak_ptr<const mapper::Mapper> mapper)
      : root_(std::move(root)), mapper_(std::move(mapper)), releases_(std::make_shared<FunctionReleases>()) {}
  ~WidgetsIsolate();
  WidgetsIsolate(const WidgetsIsolate&) = delete;
  WidgetsIsolate& operator=(const WidgetsIsolate&) = delete;

  [[nodiscard]] const WidgetRoot& root() const { return root_; }
  [[nodiscard]] const std::weak_ptr<const mapper::Mapper>& mapper() const { return mapper_; }

  // New script objects; empty when the engine could not make one (an
  // exception is then pending).
  v8::MaybeLocal<v8::Object> wrap(v8::Isolate* isolate, Element element);
  v8::MaybeLocal<v8::Object> new_list(v8::Isolate* isolate);
  // The boxes behind script values of this isolate's classes; null for
  // anything else.
  ElementBox* element_of(v8::Isolate* isolate, v8::Local<v8::Value> value);
  ElementListBox* list_of(v8::Isolate* isolate, v8::Local<v8::Value> value);

  session::ScriptFunctionHandle hold(v8::Isolate* isolate, v8::Local<v8::Function> function);
  void release_let_go() { releases_->drain(); }

  // Set while a builder reads props, which may run script.
  bool building = false;

 private:
  v8::Local<v8::FunctionTemplate> element_class(v8::Isolate* isolate);
  v8::Local<v8::FunctionTemplate> list_class(v8::Isolate* isolate);
  v8::MaybeLocal<v8::Object> adopt(v8::Isolate* isolate, v8::Local<v8::FunctionTemplate> cls,
                                   std::unique_ptr<HostBox> box);
  HostBox* box_of(v8::Isolate* isolate, v8::Local<v8::FunctionTemplate> cls, v8::Local<v8::Value> value);
  static void collected(const v8::WeakCallbackInfo<HostBox>& info);

  WidgetRoot root_;
  std::weak_ptr<const mapper::Mapper> mapper_;
  std::shared_ptr<FunctionReleases> releases_;
  v8::Global<v8::FunctionTemplate> element_class_;
  v8::Global<v8::FunctionTemplate> list_class_;
  std::unordered_set<HostBox*> boxes_;  // freed with the isolate if the collector has not
};

// The isolate's widget state; null in a runtime without the extension.
WidgetsIsolate* widgets_isolate(v8::Isolate* isolate);

}  // namespace korvel::widgets
