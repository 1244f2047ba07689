#include "core/ops/param_identity.h"

#include <fmt/format.h>

#include "core/ops/op_args.h"

namespace korvel::ops {

std::optional<std::string> calling_params_package(v8::Isolate* isolate) {
  constexpr int kFrames = 16;
  auto trace = v8::StackTrace::CurrentStackTrace(isolate, kFrames, v8::StackTrace::kScriptName);
  for (int i = 0; i < trace->GetFrameCount(); ++i) {
    auto name = trace->GetFrame(isolate, i)->GetScriptName();
    const std::string url = name.IsEmpty() ? std::string() : utf8(isolate, name);
    if (url.starts_with("ext:")) continue;
    if (!url.starts_with(kParamsModulePrefix)) return std::nullopt;
    const std::string_view rest = std::string_view(url).substr(kParamsModulePrefix.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 >= rest.size() ||
        rest.find('/', slash + 1) != std::string_view::npos) {
      return std::nullopt;
    }
    return fmt::format("korvel://{}", rest);
  }
  return std::nullopt;
}

bool may_read_params(const KorvelOpState& state, std::string_view specifier,
                     const std::optional<std::string>& caller_package) {
  if (!caller_package || *caller_package != specifier) return false;
  if (const auto* package = state.isolate.as_package()) {
    return fmt::format("korvel://{}/{}", package->owner(), package->name()) == specifier;
  }
  return true;
}

}  // namespace korvel::ops
