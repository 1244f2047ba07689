#include "core/oob/msdp_producer.h"

#include <fmt/format.h>

#include "base/log.h"
#include "core/telnet/msdp_cursor.h"
#include "core/telnet/telnet_codes.h"

namespace korvel::oob {

namespace {

const std::shared_ptr<spdlog::logger>& msdp_log() {
  static const auto log = logger("korvel_core::msdp");
  return log;
}

}  // namespace

std::vector<std::pair<std::string, Json>> decode_msdp_variables(std::string_view payload) {
  std::vector<std::pair<std::string, Json>> vars;
  telnet::msdp::Cursor cur(payload);
  while (!cur.at_end() && cur.peek() != telnet::msdp::kVar) cur.advance();
  while (!cur.at_end() && cur.peek() == telnet::msdp::kVar) {
    cur.advance();
    std::string name = cur.take_text();
    std::vector<Json> values;
    while (!cur.at_end() && cur.peek() == telnet::msdp::kVal) {
      cur.advance();
      values.push_back(cur.take_value());
    }
    Json value;
    if (values.size() == 1) {
      value = std::move(values.front());
    } else if (values.size() > 1) {
      value = Json::array();
      for (Json& v : values) value.push_back(std::move(v));
    }
    vars.emplace_back(std::move(name), std::move(value));
  }
  return vars;
}

void MsdpProducer::on_enabled(store::SessionStore& store) {
  enabled_ = true;
  (void)store.set(store::ProducerKey::msdp(), {}, Json::object(), runtime::IsolateId::main(), 0);
}

std::vector<std::string> MsdpProducer::ingest(store::SessionStore& store, runtime::RuntimeCatalogue& catalogue,
                                              std::string_view payload) {
  std::vector<std::string> notices;
  for (auto& [name, value] : decode_msdp_variables(payload)) {
    if (name.empty()) continue;
    catalogue.sample_dynamic("msdp", runtime::InteropKind::State, name, "msdp", dump_json(value));
    auto r = store.set(store::ProducerKey::msdp(), store::StorePath{name}, std::move(value),
                       runtime::IsolateId::main(), 0);
    if (r) continue;
    const std::string text = r.error().message();
    msdp_log()->warn("MSDP write refused: {}", text);
    if (r.error().is_budget() && !budget_warned_) {
      budget_warned_ = true;
      notices.push_back(fmt::format(
          "MSDP: the server's data exceeded the session store budget and is no longer being retained ({}). "
          "Existing state is intact.",
          text));
    }
  }
  return notices;
}

}  // namespace korvel::oob
