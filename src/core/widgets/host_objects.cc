/*
 * Ties element boxes and script functions to the life of one isolate. A box sits behind a script
 * object's internal field and is deleted by the collector's weak callback or, failing that, by
 * ~WidgetsIsolate. A function handle moves from held_ to pending_ when its HeldFunction dies, on
 * whatever thread that happens, and is deleted by a later drain() on the isolate's thread. close()
 * empties the handles still held, and their holders then free plain memory.
 */
#include "core/widgets/host_objects.h"

#include "script/js_runtime/extension.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::widgets {

void FunctionReleases::track(v8::Global<v8::Function>* function) {
  std::lock_guard lock(mutex_);
  held_.insert(function);
}

void FunctionReleases::let_go(v8::Global<v8::Function>* function) {
  std::lock_guard lock(mutex_);
  if (!open_) {
    // Emptied by close(): deleting it touches no isolate.
    delete function;
    return;
  }
  held_.erase(function);
  pending_.push_back(function);
}

void FunctionReleases::drain() {
  // The list is swapped out under the lock and deleted outside it, so a let_go on another thread
  // need not wait for the deletions.
  std::vector<v8::Global<v8::Function>*> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(pending_);
  }
  for (auto* f : taken) delete f;
}

void FunctionReleases::close() {
  drain();
  std::lock_guard lock(mutex_);
  open_ = false;
  // Another thread may have let go of a handle between drain() and the lock, so pending_ is
  // emptied again.
  for (auto* f : pending_) delete f;
  pending_.clear();
  // Reset but not deleted: a HeldFunction still points to each of these and hands it to let_go
  // later, which deletes it there because open_ is now false.
  for (auto* f : held_) f->Reset();
  held_.clear();
}

HeldFunction::HeldFunction(v8::Isolate* isolate, v8::Local<v8::Function> function,
                           std::shared_ptr<FunctionReleases> releases)
    : isolate_(isolate), function_(new v8::Global<v8::Function>(isolate, function)), releases_(std::move(releases)) {
  releases_->track(function_);
}

HeldFunction::~HeldFunction() { releases_->let_go(function_); }

// Deleting a box does not erase it from boxes_, so the set can be walked while its boxes go.
WidgetsIsolate::~WidgetsIsolate() {
  // Boxes first: the functions their elements let go of are released too.
  for (HostBox* box : boxes_) delete box;
  releases_->close();
}

v8::Local<v8::FunctionTemplate> WidgetsIsolate::element_class(v8::Isolate* isolate) {
  // Made once per isolate and kept, since box_of recognises an object by the template it was
  // created from.
  if (element_class_.IsEmpty()) {
    auto cls = v8::FunctionTemplate::New(isolate);
    cls->SetClassName(script::js_runtime::v8_text(isolate, "KorvelWidgetElement"));
    cls->InstanceTemplate()->SetInternalFieldCount(1);
    element_class_.Reset(isolate, cls);
  }
  return element_class_.Get(isolate);
}

v8::Local<v8::FunctionTemplate> WidgetsIsolate::list_class(v8::Isolate* isolate) {
  if (list_class_.IsEmpty()) {
    auto cls = v8::FunctionTemplate::New(isolate);
    cls->SetClassName(script::js_runtime::v8_text(isolate, "KorvelWidgetElementList"));
    cls->InstanceTemplate()->SetInternalFieldCount(1);
    list_class_.Reset(isolate, cls);
  }
  return list_class_.Get(isolate);
}

void WidgetsIsolate::collected(const v8::WeakCallbackInfo<HostBox>& info) {
  HostBox* box = info.GetParameter();
  // Erased before the delete, or ~WidgetsIsolate would delete the box a second time.
  box->owner->boxes_.erase(box);
  delete box;  // resets the handle, as a first-pass callback must
}

v8::MaybeLocal<v8::Object> WidgetsIsolate::adopt(v8::Isolate* isolate, v8::Local<v8::FunctionTemplate> cls,
                                                 std::unique_ptr<HostBox> box) {
  auto context = isolate->GetCurrentContext();
  v8::Local<v8::Object> object;
  if (!cls->InstanceTemplate()->NewInstance(context).ToLocal(&object)) return {};
  // The unique_ptr gives up the box only once the object exists; if NewInstance fails, the box is
  // freed on return.
  HostBox* raw = box.release();
  object->SetAlignedPointerInInternalField(0, raw);
  raw->owner = this;
  raw->handle.Reset(isolate, object);
  // A weak handle does not keep the object alive; raw comes back to collected() as its parameter.
  raw->handle.SetWeak(raw, &WidgetsIsolate::collected, v8::WeakCallbackType::kParameter);
  boxes_.insert(raw);
  return object;
}

v8::MaybeLocal<v8::Object> WidgetsIsolate::wrap(v8::Isolate* isolate, Element element) {
  auto box = std::make_unique<ElementBox>();
  box->element = std::move(element);
  return adopt(isolate, element_class(isolate), std::move(box));
}

v8::MaybeLocal<v8::Object> WidgetsIsolate::new_list(v8::Isolate* isolate) {
  return adopt(isolate, list_class(isolate), std::make_unique<ElementListBox>());
}

// Returns null unless the value was made from cls. That test makes the casts in element_of and
// list_of valid, as each class is paired with one box type in wrap and new_list.
HostBox* WidgetsIsolate::box_of(v8::Isolate* /*isolate*/, v8::Local<v8::FunctionTemplate> cls,
                                v8::Local<v8::Value> value) {
  if (!value->IsObject() || !cls->HasInstance(value)) return nullptr;
  auto object = value.As<v8::Object>();
  if (object->InternalFieldCount() < 1) return nullptr;
  return static_cast<HostBox*>(object->GetAlignedPointerFromInternalField(0));
}

ElementBox* WidgetsIsolate::element_of(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  return static_cast<ElementBox*>(box_of(isolate, element_class(isolate), value));
}

ElementListBox* WidgetsIsolate::list_of(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  return static_cast<ElementListBox*>(box_of(isolate, list_class(isolate), value));
}

session::ScriptFunctionHandle WidgetsIsolate::hold(v8::Isolate* isolate, v8::Local<v8::Function> function) {
  // The function shares releases_, so the release lists outlive this object for as long as an
  // element holds the function.
  return std::make_shared<HeldFunction>(isolate, function, releases_);
}

WidgetsIsolate* widgets_isolate(v8::Isolate* isolate) {
  auto* held = script::js_runtime::op_state(isolate).try_get<std::shared_ptr<WidgetsIsolate>>();
  return held != nullptr ? held->get() : nullptr;
}

}  // namespace korvel::widgets
