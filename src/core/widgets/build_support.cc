/*
 * Brackets the building of one element. A BuildScope takes the isolate's building flag and frees
 * functions let go of since the last build, the builder reads its props, and finish_build checks
 * the tree limits and wraps the node in a script object. Builders must test refusal() before they
 * use state(), which is null in a refused scope.
 */
#include "core/widgets/build_support.h"

#include <fmt/format.h>

namespace korvel::widgets {

BuildScope::BuildScope(v8::Isolate* isolate) : state_(widgets_isolate(isolate)) {
  if (state_ == nullptr) return;
  if (state_->building) {
    nested_ = true;
    return;
  }
  state_->building = true;
  state_->release_let_go();
}

BuildScope::~BuildScope() {
  // A nested scope leaves the flag alone, because the outer build that set it is still reading
  // props.
  if (state_ != nullptr && !nested_) state_->building = false;
}

std::optional<ops::OpError> BuildScope::refusal() const {
  if (state_ == nullptr) return ops::OpError::error("widgets: this isolate has no widgets extension");
  if (nested_) return ops::OpError::error(std::string(kNestedBuild));
  return std::nullopt;
}

BuildResult finish_build(ops::OpCall& call, WidgetsIsolate& state, ElementKind kind,
                         std::span<const ElementPtr> children, std::shared_ptr<ElementDropCleanup> cleanup) {
  // Children carry the totals of their own trees, so one pass is enough: children with counts 3
  // and 1 and depths 2 and 1 give count 5 and depth 3. The 64-bit sum is checked before it is
  // narrowed.
  std::uint64_t count = 1;
  std::uint32_t depth = 0;
  for (const auto& child : children) {
    if (!child) continue;
    count += child->count;
    depth = std::max(depth, child->depth);
  }
  if (count > kMaxTreeElements) {
    return std::unexpected(ops::OpError::error(fmt::format(fmt::runtime(kTreeTooLarge), kMaxTreeElements)));
  }
  if (depth + 1 > kMaxTreeDepth) {
    return std::unexpected(ops::OpError::error(fmt::format(fmt::runtime(kTreeTooDeep), kMaxTreeDepth)));
  }
  auto node = std::make_shared<ElementNode>(ElementNode{std::move(kind), static_cast<std::uint32_t>(count), depth + 1});
  if (!cleanup) cleanup = std::make_shared<ElementDropCleanup>();
  v8::Local<v8::Object> object;
  if (!state.wrap(call.isolate, Element{std::move(node), std::move(cleanup)}).ToLocal(&object)) {
    return v8::Undefined(call.isolate).As<v8::Value>();
  }
  return object.As<v8::Value>();
}

}  // namespace korvel::widgets
