/*
 * Works out what text and progress bars show at the moment of the call, reading bound props afresh
 * each time.
 */
#include "core/widgets/element.h"

#include <algorithm>

namespace korvel::widgets {

std::string TextNode::content() const {
  if (joined) return *joined;
  std::string out;
  for (const auto& part : parts) out += part.bound ? part.bound->display_text() : part.literal;
  return out;
}

ProgressBarNode::Reading ProgressBarNode::read() const {
  Reading r;
  r.min = resolve(min).value_or(0.0F);
  // std::clamp needs ordered bounds, so max is lifted to min: a min of 150 with no max gives 150,
  // not 100.
  r.max = std::max(resolve(max).value_or(100.0F), r.min);
  const float v = resolve(value).value_or(0.0F);
  // NaN would pass a clamp unchanged.
  r.value = v != v ? r.min : std::clamp(v, r.min, r.max);
  return r;
}

}  // namespace korvel::widgets
