/*
 * Walks a received MSDP payload with a cursor, building the value of each variable as store nodes
 * through a small builder object. Ingest takes the decoded variables one at a time, samples each
 * into the catalogue and then sets it in the store. A refused write is logged and the loop goes
 * on, so one refusal does not hold back the variables after it.
 */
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

// Builds MSDP values as the store's nodes, so a table goes into the store
// without an intermediate JSON object.
struct NodeValues {
  using Value = store::Node;
  using Table = std::shared_ptr<store::ObjectNode>;
  // Refers to the flag of the variable being decoded, so a key clash in a nested table also marks
  // the whole variable.
  bool& collided;
  Value text(std::string s) { return store::Node::string(std::string_view(s)); }
  Value null() { return store::Node(); }
  Value list(std::vector<store::Node> items) { return store::Node::array(std::move(items)); }
  Table table() { return store::ObjectNode::make(); }
  void put(Table& t, std::string key, Value v) { t->put(key, std::move(v), collided); }
  Value close(Table&& t) { return store::Node::object(std::move(t)); }
};

}  // namespace

std::vector<MsdpVariable> decode_msdp_variables(std::string_view payload) {
  std::vector<MsdpVariable> vars;
  telnet::msdp::Cursor cur(payload);
  while (!cur.at_end() && cur.peek() != telnet::msdp::kVar) cur.advance();
  while (!cur.at_end() && cur.peek() == telnet::msdp::kVar) {
    cur.advance();
    // This reference, and the builder's reference to its flag, hold only until the next
    // emplace_back, so the builder is made afresh on each pass.
    MsdpVariable& var = vars.emplace_back();
    var.name = cur.take_text();
    NodeValues b{var.collided};
    var.value = cur.take_values(b);
  }
  return vars;
}

void MsdpProducer::on_enabled(store::SessionStore& store) {
  enabled_ = true;
  (void)store.set(store::ProducerKey::msdp(), {}, Json::object(), session::IsolateId::main(), 0);
}

std::vector<std::string> MsdpProducer::ingest(store::SessionStore& store, store::RuntimeCatalogue& catalogue,
                                              std::string_view payload) {
  std::vector<std::string> notices;
  for (auto& [name, value, collided] : decode_msdp_variables(payload)) {
    if (name.empty()) continue;
    // The sample and the store share one writing of the value.
    store::SharedText json = store::make_text(value.to_json());
    // Sampling must come before the store write, which moves both the value and its text away.
    catalogue.sample_dynamic("msdp", store::InteropKind::State, name, "msdp", *json, &value);
    auto r = store.set_node(store::ProducerKey::msdp(), store::StorePath{name}, std::move(value), collided,
                            session::IsolateId::main(), 0, std::move(json));
    if (r) continue;
    const std::string text = r.error().message();
    msdp_log()->warn("MSDP write refused: {}", text);
    // The log gets each refusal, but the pane is told of an exceeded budget once per producer.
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
