#pragma once

// What every builder shares: the guard against a build started while
// another reads its props, the tree limits, and the wrapping of the result.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include <v8.h>

#include "core/ops/op_error.h"
#include "core/ops/op_table.h"
#include "core/widgets/element.h"
#include "core/widgets/host_objects.h"
#include "core/widgets/prop_reader.h"

namespace korvel::widgets {

// A tree is drawn whole at every draw: its size and depth are bounded so
// that no script can hold the interface still or exhaust its stack.
inline constexpr std::uint32_t kMaxTreeElements = 10000;
inline constexpr std::uint32_t kMaxTreeDepth = 64;
inline constexpr std::string_view kTreeTooLarge = "widgets: a widget tree may hold at most {} elements";
inline constexpr std::string_view kTreeTooDeep = "widgets: a widget tree may nest at most {} levels";
inline constexpr std::string_view kNestedBuild =
    "widgets: an element cannot be built while another element reads its props";

using BuildResult = ops::OpResult<v8::Local<v8::Value>>;

// Marks the isolate's widget state busy for one build; refuses a build
// started from inside another's prop reads.
class BuildScope {
 public:
  explicit BuildScope(v8::Isolate* isolate);
  ~BuildScope();
  BuildScope(const BuildScope&) = delete;
  BuildScope& operator=(const BuildScope&) = delete;

  [[nodiscard]] WidgetsIsolate* state() const { return nested_ ? nullptr : state_; }
  [[nodiscard]] std::optional<ops::OpError> refusal() const;
  [[nodiscard]] PropReader reader(ops::OpCall& call, v8::Local<v8::Object> props) const {
    return PropReader(call.isolate, props, call.state.store_bindings.get());
  }

 private:
  WidgetsIsolate* state_;
  bool nested_ = false;
};

// Wraps a built kind with its children's counts into a new element object;
// the limit's error when the tree grew past one.
BuildResult finish_build(ops::OpCall& call, WidgetsIsolate& state, ElementKind kind,
                         std::span<const ElementPtr> children, std::shared_ptr<ElementDropCleanup> cleanup = nullptr);

}  // namespace korvel::widgets
