/*
 * Reads MSDP text up to a framing byte, supplies the builder that makes JSON values, and skips
 * containers nested too deep.
 */
#include "core/telnet/msdp_cursor.h"

#include <vector>

#include "base/json/object_builder.h"
#include "base/log.h"
#include "core/telnet/utf8_lossy.h"

namespace korvel::telnet::msdp {

namespace {

// Relies on the six framing codes being contiguous, from kVar (1) to kArrayClose (6).
bool is_framing(std::uint8_t b) { return b >= kVar && b <= kArrayClose; }

struct JsonValues {
  using Value = Json;
  using Table = JsonObjectBuilder;
  Value text(std::string s) { return Json(std::move(s)); }
  Value null() { return Json(); }
  Value list(std::vector<Json> items) { return Json(std::move(items)); }
  Table table() { return {}; }
  void put(Table& t, std::string key, Value v) { t.set(std::move(key), std::move(v)); }
  Value close(Table&& t) { return t.take(); }
};

}  // namespace

std::string Cursor::take_text() {
  const auto start = pos_;
  while (pos_ < payload_.size() && !is_framing(static_cast<std::uint8_t>(payload_[pos_]))) ++pos_;
  return utf8_lossy(payload_.substr(start, pos_ - start));
}

Json Cursor::take_value() {
  JsonValues b;
  return take_value(b);
}

// Called with the opening byte still unread, so the first step raises open to 1 and the matching
// close brings it back to 0. It counts in a loop instead of recursing, so further nesting costs no
// stack. Without a matching close, the rest of the payload is consumed.
void Cursor::drop_too_deep() {
  static const auto log = korvel::logger("korvel_core::telnet");
  log->warn("MSDP value nested deeper than {} levels; dropping the deeper part", kMaxValueDepth);
  std::size_t open = 0;
  while (!at_end()) {
    const auto c = peek();
    advance();
    if (c == kTableOpen || c == kArrayOpen) {
      ++open;
    } else if (c == kTableClose || c == kArrayClose) {
      if (--open == 0) return;
    }
  }
}

}  // namespace korvel::telnet::msdp
