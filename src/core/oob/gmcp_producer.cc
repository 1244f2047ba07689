/*
 * Turns each incoming GMCP message into a write to the session store, at the path its name spells.
 * A message passes through a one-name cache and a per-name memo of the last payload, so repeats
 * skip parsing, and then replaces the stored value or is merged into it. Item and player messages
 * also update a full list kept at another path. Goodbyes and the first write refused over the
 * budget come back to the caller as notices, while other refusals are only logged. Turning GMCP on
 * or off drops both caches, and the shared enabled flag also gates outgoing messages.
 */
#include "core/oob/gmcp_producer.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "base/log.h"
#include "base/json/json_strict.h"
#include "base/debug_quote.h"
#include "core/store/sole_holder.h"

namespace korvel::oob {

namespace {

const std::shared_ptr<spdlog::logger>& gmcp_log() {
  static const auto log = logger("korvel_core::gmcp");
  return log;
}

constexpr std::string_view kGoodbye = "core.goodbye";

// Compares with lower-case literals, so callers pass the lower-cased key and not the name as
// received.
bool is_item_list_name(std::string_view k) {
  return k == "char.items.add" || k == "char.items.remove" || k == "char.items.update";
}
bool is_player_list_name(std::string_view k) { return k == "room.addplayer" || k == "room.removeplayer"; }

// The message name as a store path: split at every "."; no empty segment
// and at most kGmcpNameSegmentLimit segments.
std::optional<store::StorePath> name_to_path(std::string_view name) {
  store::StorePath path;
  // One segment more than there are dots, capped so that a name full of dots cannot ask for a
  // large reservation before it is rejected.
  path.reserve(std::min<std::size_t>(static_cast<std::size_t>(std::count(name.begin(), name.end(), '.')) + 1,
                                      kGmcpNameSegmentLimit));
  std::size_t start = 0;
  while (true) {
    const auto dot = name.find('.', start);
    const std::string_view seg = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Rejects "", ".a", "a." and "a..b" alike, as each has an empty segment. The size is tested
    // before appending, so a path never grows past the limit.
    if (seg.empty() || path.size() >= kGmcpNameSegmentLimit) return std::nullopt;
    path.emplace_back(seg);
    if (dot == std::string_view::npos) return path;
    start = dot + 1;
  }
}

// The name of a player-list element: its string "name", or itself as a string.
const std::string* player_name(const Json& v) {
  // The result points into the element and is valid only while that element stays alive and
  // unchanged.
  if (v.is_string()) return &v.get_ref<const std::string&>();
  if (v.is_object()) {
    const auto it = v.find("name");
    if (it != v.end() && it->is_string()) return &it->get_ref<const std::string&>();
  }
  return nullptr;
}

}  // namespace

// Takes an object with an "id" or a bare id. Numbers become their JSON text, so the id 12 and the
// id "12" count as the same item.
std::optional<std::string> item_id(const Json& value) {
  const Json* v = &value;
  if (value.is_object()) {
    const auto it = value.find("id");
    if (it == value.end()) return std::nullopt;
    v = &*it;
  }
  if (v->is_number()) return v->dump();
  if (v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

std::string json_string_array(std::span<const std::string> items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += dump_json(Json(items[i]));
  }
  out.push_back(']');
  return out;
}

// A null flag is replaced by a private one, so the other methods can read enabled_ without a null
// check.
GmcpProducer::GmcpProducer(SharedGmcpEnabled enabled)
    : merge_keys_{"char.status"},
      producer_name_(std::make_shared<const std::string>("gmcp")),
      enabled_(enabled ? std::move(enabled) : make_gmcp_enabled()) {}

void GmcpProducer::on_enabled(store::SessionStore& store) {
  enabled_->store(true);
  // The cached name slot holds a pointer into memo_, so both have to be dropped together.
  memo_.clear();
  forget_name();
  (void)store.set(store::ProducerKey::gmcp(), {}, Json::object(), session::IsolateId::main(), 0);
}

bool GmcpProducer::on_disabled() {
  memo_.clear();
  forget_name();
  // Returns whether GMCP was on until now; a second call in a row returns false.
  return enabled_->exchange(false);
}

GmcpProducer::NameSlot& GmcpProducer::resolve(std::string_view name) {
  // Compared in the exact spelling, because the path keeps the case of the name. "Char.Vitals" and
  // "char.vitals" get differently spelled paths but share one memo entry through the lower-cased
  // key.
  if (last_.filled && last_.name == name) return last_;
  last_.filled = true;
  last_.name.assign(name);
  last_.path.reset();
  last_.memo = nullptr;
  std::optional<store::StorePath> path = name_to_path(name);
  // key and the flags may still belong to an earlier name here, so a caller has to test path
  // before reading them. The rejected name stays cached too, and a repeat is not split again.
  if (!path) return last_;
  last_.path = std::make_shared<const store::StorePath>(std::move(*path));
  last_.key = ascii_lower(name);
  const std::string& key = last_.key;
  last_.merge = merge_keys_.contains(key);
  // These names need their content examined as Json; for the others a store node is enough.
  last_.reads_value = key == kGoodbye || is_item_list_name(key) || is_player_list_name(key);
  last_.special = last_.merge || last_.reads_value;
  if (const auto it = memo_.find(key); it != memo_.end()) last_.memo = &it->second;
  return last_;
}

std::vector<std::string> GmcpProducer::ingest(store::SessionStore& store, store::RuntimeCatalogue& catalogue,
                                              std::string_view name, std::optional<std::string_view> data) {
  const std::string_view payload = data ? *data : "null";
  NameSlot& slot = resolve(name);
  // An unusable name is still sampled by the catalogue, but nothing reaches the store.
  if (slot.path == nullptr) {
    catalogue.sample_dynamic(*producer_name_, store::InteropKind::State, name, "gmcp", payload);
    gmcp_log()->warn("GMCP message name {} does not map to a store path; dropped", text::debug_quote(name));
    return {};
  }
  const std::string& key = slot.key;
  const bool merge = slot.merge;
  const bool special = slot.special;
  const bool reads_value = slot.reads_value;
  std::vector<std::string> notices;

  // The memo entry for repeated data, or a fresh one while there is room.
  MemoEntry* memo = nullptr;
  if (data) {
    // Equal bytes mean that the node, value and flags derived from them still hold, so nothing is
    // reset.
    if (slot.memo != nullptr && *slot.memo->raw == *data) {
      memo = slot.memo;
    } else {
      if (slot.memo == nullptr && memo_.size() < kGmcpMemoLimit) slot.memo = &memo_.try_emplace(key).first->second;
      if (slot.memo != nullptr) {
        memo = slot.memo;
      } else {
        // One entry serves the names that found memo_ full. slot.memo stays null for them, so even
        // an exact repeat is parsed again.
        memo = &overflow_;
        memo->node.reset();  // another name's
      }
      // Only what was derived from the old payload is invalidated. The old node itself stays,
      // except in the overflow entry, for make_node to pass to the parser.
      memo->node_current = false;
      memo->node_parsed = false;
      memo->value.reset();
      memo->collided = false;
      memo->compact = false;
      // Refilled in place once nobody else holds it, unless a much larger
      // earlier payload would keep its room for nothing.
      if (memo->raw && memo->raw->capacity() <= 2 * data->size() + 256 && store::sole_holder(memo->raw)) {
        // The store may have been handed this string as the JSON text of an earlier write, so it
        // is overwritten only when nobody else holds it. For a 100-byte payload a buffer of up to
        // 456 bytes is reused; a larger one is replaced.
        memo->raw->assign(*data);
      } else {
        memo->raw = std::make_shared<std::string>(*data);
      }
    }
  }

  // Plain replacement and merges: repeats of the same data share one parsed
  // node, which also spares the catalogue a parse of its own.
  if (!reads_value && memo != nullptr && !memo->node_current) make_node(key, *memo);
  // The catalogue gets a node only when it was parsed directly from this payload. The raw-string
  // fallback, a collided node and names read as Json leave it with the payload text alone.
  const bool parsed = !reads_value && memo != nullptr && memo->node_parsed && !memo->collided;
  catalogue.sample_dynamic(*producer_name_, store::InteropKind::State, name, "gmcp", payload,
                           parsed ? &*memo->node : nullptr);
  if (!special) {
    // Without a data part there is no memo, and a default node is written.
    if (memo == nullptr) {
      write_node(store, slot.path, store::Node(), false, notices);
    } else {
      write_node(store, slot.path, *memo->node, memo->collided, notices,
                 memo->compact ? store::SharedText(memo->raw) : nullptr);
    }
    return notices;
  }

  if (!reads_value) {
    write_merged(store, slot, memo, notices);
    return notices;
  }

  if (memo != nullptr && !memo->value) memo->value = parse_value(key, *memo->raw);
  // A copy, since the write below moves it into the store while the memo keeps its own for the
  // next repeat.
  Json value = memo != nullptr ? *memo->value : Json();
  if (key == kGoodbye) {
    // Missing data, null and "" give the plain notice. Data that is not valid JSON arrives here as
    // a string and is shown as received.
    if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty())) {
      notices.emplace_back("GMCP: the server says goodbye.");
    } else if (value.is_string()) {
      notices.push_back(fmt::format("GMCP: the server says goodbye: {}", value.get_ref<const std::string&>()));
    } else {
      notices.push_back(fmt::format("GMCP: the server says goodbye: {}", dump_json(value)));
    }
  }
  // Has to run before the value is moved into the store below.
  auto list = list_update(store, key, value);
  if (merge) {
    // A list or goodbye name the user also made a merge name: its node is
    // made from the value read above.
    if (memo != nullptr && !memo->node_current) make_node(key, *memo);
    write_merged(store, slot, memo, notices);
  } else {
    write(store, *slot.path, std::move(value), notices);
  }
  // The message itself is stored first and the updated list second; either write can be refused
  // without stopping the other.
  if (list) write(store, std::move(list->first), std::move(list->second), notices);
  return notices;
}

void GmcpProducer::write_merged(store::SessionStore& store, const NameSlot& slot, MemoEntry* memo,
                                std::vector<std::string>& notices) {
  if (memo == nullptr) {
    write_node(store, slot.path, store::Node(), false, notices);
    return;
  }
  bool collided = memo->collided;
  // Merging needs an object on both sides. If the message or the stored value is anything else,
  // the message replaces what was there.
  if (memo->node->is_object()) {
    auto current = store.projected(store::ProducerKey::gmcp(), *slot.path, session::IsolateId::main());
    // The raw text is not passed on with a merged node, because it covers only the incoming part.
    if (current && current->is_object()) {
      write_node(store, slot.path, store::deep_merge(*current, *memo->node, collided), collided, notices);
      return;
    }
  }
  write_node(store, slot.path, *memo->node, collided, notices,
             memo->compact ? store::SharedText(memo->raw) : nullptr);
}

void GmcpProducer::warn_invalid(std::string_view key, const Error& error) {
  // Warns once per name, and no longer for new names once the set is full, which bounds both the
  // log and the memory used.
  if (invalid_names_.contains(std::string(key)) || invalid_names_.size() >= kGmcpInvalidNameLimit) return;
  invalid_names_.emplace(key);
  gmcp_log()->warn("GMCP {} carried a data part that is not valid JSON ({}); stored as a raw string",
                   text::debug_quote(key), error.message());
}

// Does not report failure to the caller: data that cannot be parsed comes back whole as a JSON
// string.
Json GmcpProducer::parse_value(std::string_view key, std::string_view data) {
  auto parsed = parse_json_keep_last(data, store::kMaxValueDepth);
  if (parsed) return std::move(*parsed);
  warn_invalid(key, parsed.error());
  return Json(std::string(data));
}

void GmcpProducer::make_node(std::string_view key, MemoEntry& memo) {
  // Set before the outcome is known, so invalid data is remembered as well and its repeats are not
  // parsed again.
  memo.node_current = true;
  memo.node_parsed = false;
  // A value already read for a list or goodbye name is converted instead of parsing the text
  // twice. It is copied, as later repeats still need it.
  if (memo.value) {
    memo.node = store::from_value(Json(*memo.value), memo.collided);
    return;
  }
  // The node still held is the one of the data before, whose unchanged parts
  // the new one shares.
  auto parsed = store::parse_node(*memo.raw, memo.collided, store::kMaxValueDepth, memo.node ? &*memo.node : nullptr,
                                  &memo.compact, &memo.trail);
  if (parsed) {
    memo.node = std::move(*parsed);
    memo.node_parsed = true;
    return;
  }
  warn_invalid(key, parsed.error());
  memo.node = store::Node::string(std::string(*memo.raw));
}

// Returns the path and the complete new list, or nothing when the store is to be left alone. The
// list is edited in a local copy that the caller writes back.
std::optional<std::pair<store::StorePath, Json>> GmcpProducer::list_update(const store::SessionStore& store,
                                                                           std::string_view key,
                                                                           const Json& value) const {
  if (is_item_list_name(key)) {
    if (!value.is_object()) return std::nullopt;
    const auto loc = value.find("location");
    const auto item = value.find("item");
    if (loc == value.end() || item == value.end()) return std::nullopt;
    store::StorePath list_path{"Char", "Items", "List"};
    auto current = store.get(store::ProducerKey::gmcp(), list_path);
    if (!current || !current->is_object()) return std::nullopt;
    const auto cur_loc = current->find("location");
    const auto items = current->find("items");
    // The stored list covers a single location. If it is for "room" and the message says "inv",
    // the message does not concern it.
    if (cur_loc == current->end() || *cur_loc != *loc || items == current->end() || !items->is_array()) {
      return std::nullopt;
    }
    if (key == "char.items.add") {
      items->push_back(*item);
    } else {
      const auto id = item_id(*item);
      if (!id) return std::nullopt;
      // id is known to be set here, so elements without a usable id never match.
      auto same = [&](const Json& e) { return item_id(e) == id; };
      if (key == "char.items.remove") {
        items->erase(std::remove_if(items->begin(), items->end(), same), items->end());
      } else if (auto it = std::find_if(items->begin(), items->end(), same); it != items->end()) {
        *it = *item;
      } else {
        // An update for an item that is not in the list adds it.
        items->push_back(*item);
      }
    }
    return std::pair{std::move(list_path), std::move(*current)};
  }
  if (is_player_list_name(key)) {
    const std::string* player = player_name(value);
    if (player == nullptr) return std::nullopt;
    store::StorePath list_path{"Room", "Players"};
    auto current = store.get(store::ProducerKey::gmcp(), list_path);
    Json players;
    if (current && current->is_array()) {
      players = std::move(*current);
    } else if (key == "room.addplayer") {
      // An add can start the list when none is stored or the stored value is not an array; a
      // remove then has nothing to do.
      players = Json::array();
    } else {
      return std::nullopt;
    }
    auto named = [&](const Json& e) {
      const std::string* n = player_name(e);
      return n != nullptr && *n == *player;
    };
    if (key == "room.addplayer") {
      // A player already listed keeps the existing element; the new one does not replace it.
      if (std::none_of(players.begin(), players.end(), named)) players.push_back(value);
    } else {
      players.erase(std::remove_if(players.begin(), players.end(), named), players.end());
    }
    return std::pair{std::move(list_path), std::move(players)};
  }
  return std::nullopt;
}

void GmcpProducer::write(store::SessionStore& store, store::StorePath path, Json value,
                         std::vector<std::string>& notices) {
  auto r = store.set(store::ProducerKey::gmcp(), std::move(path), std::move(value), session::IsolateId::main(), 0);
  if (!r) refused(r.error(), notices);
}

void GmcpProducer::write_node(store::SessionStore& store, const store::SharedPath& path, const store::Node& node,
                              bool collided, std::vector<std::string>& notices, store::SharedText json) {
  auto r = store.set_node(store::ProducerKey::gmcp(), path, node, collided,
                          session::IsolateId::main(), 0, std::move(json));
  if (!r) refused(r.error(), notices);
}

// Every refusal is logged, but the user sees a notice only for a budget refusal, and
// budget_warned_ keeps further ones from repeating it.
void GmcpProducer::refused(const store::WriteError& error, std::vector<std::string>& notices) {
  const std::string text = error.message();
  gmcp_log()->warn("GMCP write refused: {}", text);
  if (error.is_budget() && !budget_warned_) {
    budget_warned_ = true;
    notices.push_back(fmt::format(
        "GMCP: the server's data exceeded the session store budget and is no longer being retained ({}). Existing "
        "state is intact.",
        text));
  }
}

// The first value says whether sending is allowed, the second is a notice for the user. With GMCP
// off the first call gives false with the text; later ones give false alone.
std::pair<bool, std::optional<std::string>> GmcpProducer::send_gate() {
  if (enabled_->load()) return {true, std::nullopt};
  if (send_warned_) return {false, std::nullopt};
  send_warned_ = true;
  return {false,
          "GMCP: outbound message dropped — GMCP is not enabled on this connection (gmcp.onReady() waits for it)."};
}

void GmcpProducer::add_merge_keys(std::span<const std::string> names) {
  for (const std::string& n : names) merge_keys_.insert(ascii_lower(n));
  // The cached slot remembers whether its name is merged. Without this, a repeat of that name
  // would keep being handled by the old answer.
  forget_name();
}

}  // namespace korvel::oob
