#pragma once

// What the event, procedure and store deliveries share: the depth of the
// delivery now running, the depth past which a chain of scripts waking each
// other is cut, and the log they warn on.

#include <cstdint>
#include <memory>
#include <string>

#include <v8.h>

#include "base/log.h"
#include "core/session/isolate_id.h"

namespace korvel::ops {

inline constexpr std::uint32_t kInteropDepthLimit = 64;

// 0 outside any delivery.
std::uint32_t interop_delivery_depth(v8::Isolate* isolate);

const std::shared_ptr<spdlog::logger>& interop_log();

// Who posts, as a procedure's implementation hears it: "user" for the main
// isolate, whatever module posts; "korvel://owner/name" for a package.
std::string sender_text(const session::IsolateId& isolate);

}  // namespace korvel::ops
