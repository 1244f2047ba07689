#pragma once

// The session runtime's half of GMCP: received messages become data under
// the store's `gmcp` producer (with deep merges for some names and the item
// and player lists kept up to date), every message is sampled into the
// runtime catalogue, and the GMCP modules that scripts ask for are announced
// to the server. Runtime thread only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/json/json_strict.h"
#include "core/oob/gmcp_enabled.h"
#include "core/store/store_node.h"
#include "core/session/isolate_id.h"
#include "core/store/runtime_catalogue.h"
#include "core/store/session_store.h"

namespace korvel::oob {

inline constexpr std::size_t kGmcpMemoLimit = 1024;
// Names whose invalid data was already warned about; past this many, further
// names are still stored as raw strings but no longer warned about, so a
// server that invents names cannot grow the set without bound.
inline constexpr std::size_t kGmcpInvalidNameLimit = 1024;
inline constexpr std::size_t kGmcpNameSegmentLimit = 64;

// An item's identity: the "id" member of an object (or the value itself),
// as text for strings and numbers; none otherwise.
std::optional<std::string> item_id(const Json& value);
// ["a","b"] with JSON escapes and no spaces.
std::string json_string_array(std::span<const std::string> items);

class GmcpProducer {
 public:
  explicit GmcpProducer(SharedGmcpEnabled enabled);
  // Holds a pointer into its own memo (the last name's entry).
  GmcpProducer(const GmcpProducer&) = delete;
  GmcpProducer& operator=(const GmcpProducer&) = delete;

  const SharedGmcpEnabled& enabled() const { return enabled_; }

  // GMCP came up: flag on, memo cleared, the gmcp tree reset to {}.
  void on_enabled(store::SessionStore& store);
  // GMCP went down: flag off, memo cleared. Returns whether the flag was set
  // (the "gmcp:closed" event is raised only then).
  bool on_disabled();

  // One received message; returns notices for the main pane, in order.
  std::vector<std::string> ingest(store::SessionStore& store, store::RuntimeCatalogue& catalogue,
                                  std::string_view name, std::optional<std::string_view> data);
  // Writes under gmcp; a budget refusal is logged and noticed once.
  void write(store::SessionStore& store, store::StorePath path, Json value, std::vector<std::string>& notices);

  // Whether a script's outbound message may go; the notice comes once.
  std::pair<bool, std::optional<std::string>> send_gate();
  void add_merge_keys(std::span<const std::string> names);

  // Module negotiation: each returns complete frame bytes, empty when there
  // is nothing to send.
  std::string enable_module(const session::IsolateId& isolate, std::string_view name, std::uint32_t version);
  std::string disable_module(const session::IsolateId& isolate, std::string_view name);
  std::string supports_add_frame() const;
  // A reload: no isolate requests any module any more; names and versions
  // are kept. Sends nothing.
  void forget_requesters();
  std::vector<std::string> supports_tokens(std::string_view name, std::uint32_t version) const;

  std::size_t memo_size() const { return memo_.size(); }
  std::size_t invalid_name_count() const { return invalid_names_.size(); }

 private:
  // The parsed form of the last data seen for a name. Plain names need only
  // the store node (parsed straight from the text and shared by every
  // repeat), and so do merge names, merged node into node; list and goodbye
  // names need the JSON value. Each form is made when first needed.
  struct MemoEntry {
    // Shared with the journal when the text is the node's compact JSON; the
    // buffer is refilled in place once nobody else holds it.
    std::shared_ptr<std::string> raw;
    std::optional<Json> value;
    // The node of `raw` once made (node_current); until then the node of the
    // data this entry held before, which lets the new one share its
    // unchanged parts.
    std::optional<store::Node> node;
    bool node_current = false;
    bool node_parsed = false;  // node_current and read from `raw` without error
    bool collided = false;
    bool compact = false;
    // What the last parse of this name left for the next one.
    store::ParseTrail trail;
  };
  // What the last message name resolved to: servers send runs of one name
  // (vitals), which then cost a compare instead of a split, a fold and
  // lookups. Forgotten whenever the memo or the merge names change.
  struct NameSlot {
    std::string name;  // as received
    std::string key;   // folded
    store::SharedPath path;  // null: the name maps to no path
    MemoEntry* memo = nullptr;  // the key's memo entry, once it has one
    bool filled = false;
    bool merge = false;
    bool special = false;     // merge, list or goodbye
    bool reads_value = false;  // list or goodbye: handled on the JSON value
  };
  struct ModuleEntry {
    std::string display_name;
    std::vector<session::IsolateId> requesters;
    std::uint32_t version = 1;
  };

  NameSlot& resolve(std::string_view name);
  void forget_name() { last_ = NameSlot{}; }
  void write_node(store::SessionStore& store, const store::SharedPath& path, const store::Node& node, bool collided,
                  std::vector<std::string>& notices, store::SharedText json = nullptr);
  // Merges the entry's node into the object stored at the slot's path.
  void write_merged(store::SessionStore& store, const NameSlot& slot, MemoEntry* memo,
                    std::vector<std::string>& notices);
  void refused(const store::WriteError& error, std::vector<std::string>& notices);
  Json parse_value(std::string_view key, std::string_view data);
  // Makes the entry's node from its value, else from its text.
  void make_node(std::string_view key, MemoEntry& memo);
  void warn_invalid(std::string_view key, const Error& error);
  std::optional<std::pair<store::StorePath, Json>> list_update(const store::SessionStore& store,
                                                               std::string_view key, const Json& value) const;
  std::uint32_t module_version(std::string_view lower_name) const;

  std::unordered_set<std::string> merge_keys_;
  std::unordered_map<std::string, MemoEntry> memo_;
  // Stands in for a memo entry once the memo is full; never a repeat.
  MemoEntry overflow_;
  std::unordered_map<std::string, ModuleEntry> modules_;
  std::unordered_set<std::string> invalid_names_;
  NameSlot last_;
  std::shared_ptr<const std::string> producer_name_;
  SharedGmcpEnabled enabled_;
  bool budget_warned_ = false;
  bool send_warned_ = false;
};

}  // namespace korvel::oob
