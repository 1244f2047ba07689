#include "core/telnet/msdp_cursor.h"

#include <vector>

#include "base/json/object_builder.h"
#include "base/log.h"
#include "core/telnet/telnet_codes.h"
#include "core/telnet/utf8_lossy.h"

namespace korvel::telnet::msdp {

namespace {
bool is_framing(std::uint8_t b) { return b >= kVar && b <= kArrayClose; }
}  // namespace

std::string Cursor::take_text() {
  const auto start = pos_;
  while (pos_ < payload_.size() && !is_framing(static_cast<std::uint8_t>(payload_[pos_]))) ++pos_;
  return utf8_lossy(payload_.substr(start, pos_ - start));
}

Json Cursor::take_value() { return take_value_at(0); }

Json Cursor::take_value_at(std::size_t depth) {
  if (at_end()) return Json(std::string());
  const auto b = peek();
  if (b != kTableOpen && b != kArrayOpen) return Json(take_text());
  if (depth >= kMaxValueDepth) {
    static const auto log = korvel::logger("korvel_core::telnet");
    log->warn("MSDP value nested deeper than {} levels; dropping the deeper part", kMaxValueDepth);
    skip_nested();
    return Json();
  }
  advance();
  if (b == kTableOpen) {
    // A repeated name keeps its first place and takes the later value.
    JsonObjectBuilder object;
    while (!at_end()) {
      const auto c = peek();
      advance();
      if (c == kTableClose) break;
      if (c != kVar) continue;
      std::string key = take_text();
      std::vector<Json> values;
      while (!at_end() && peek() == kVal) {
        advance();
        values.push_back(take_value_at(depth + 1));
      }
      if (values.empty()) {
        object.set(std::move(key), nullptr);
      } else if (values.size() == 1) {
        object.set(std::move(key), std::move(values.front()));
      } else {
        object.set(std::move(key), Json(std::move(values)));
      }
    }
    return object.take();
  }
  Json array = Json::array();
  while (!at_end()) {
    const auto c = peek();
    advance();
    if (c == kArrayClose) break;
    if (c == kVal) array.push_back(take_value_at(depth + 1));
  }
  return array;
}

// Skips one table or array with everything inside it, without recursion.
void Cursor::skip_nested() {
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
