#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/session/match_capture.h"

namespace korvel::automation {

// Expands one command template with a match's captures, in one left-to-right
// pass; inserted text is never scanned again:
//   "$$" -> "$"; "$d" (one digit) -> capture d; "${12}" -> capture 12;
//   "${name}" and "$name" ([A-Za-z_][A-Za-z0-9_]*) -> the first capture of
//   that name; a "${" without a closing "}" and a "$" before anything else
//   stay "$". Missing captures give nothing.
// Line breaks (CR, LF) are left out of inserted capture text: a capture is
// game text and must never turn into an extra command.
std::string expand_template(std::string_view tmpl, std::span<const session::MatchCapture> captures);

// A capture seen in place: its text in the matched text, and its name (empty
// with `named` false when the group has none).
struct CaptureView {
  std::string_view text;
  std::string_view name;
  bool named = false;
};

// The same expansion into `out` (cleared first), from captures seen in place,
// so that a firing copies no capture text.
void expand_template_into(std::string& out, std::string_view tmpl, std::span<const CaptureView> captures);

}  // namespace korvel::automation
