#pragma once

// A per-session record of every named thing the session's producers publish
// (state keys, events, procedures): how often each was seen, its last few
// payloads and a shape inferred from them. It only observes; nothing that
// scripts or the store do depends on it. Runtime thread only.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_fwd.h"
#include "core/session/runtime_events.h"
#include "core/store/store_node.h"

namespace korvel::store {

enum class InteropKind : std::uint8_t { State = 0, Event = 1, Procedure = 2 };

inline constexpr std::size_t kCatalogueSampleRing = 20;
inline constexpr std::size_t kCatalogueSampleBytes = 4096;
inline constexpr std::uint64_t kCatalogueShapeBudget = 8192;
inline constexpr std::uint64_t kCatalogueUndeclaredCap = 512;

struct CatalogueSample {
  std::string payload;  // at most kCatalogueSampleBytes
  std::shared_ptr<const std::string> ns;
  std::uint64_t time_ms = 0;
  bool truncated = false;
};
using SharedSample = std::shared_ptr<const CatalogueSample>;

// A type-like description of the JSON values seen, built within a byte budget.
class ShapeAcc {
 public:
  ShapeAcc();
  ~ShapeAcc();
  ShapeAcc(ShapeAcc&&) noexcept;
  ShapeAcc& operator=(ShapeAcc&&) noexcept;

  // Adds one value; new fields and element accumulators spend `budget`.
  void add(const Json& value, std::uint64_t& budget);
  // The same for a store node (whose object keys are all distinct).
  void add(const store::Node& value, std::uint64_t& budget);
  // "{ hp: number; mp?: number }", "(number | string)[]", "unknown", ...
  std::string render() const;
  // No primitive kind, no object, no items and not truncated.
  bool empty() const;

 private:
  enum class FieldSet : std::uint8_t { None, Complete, Truncated };
  struct Field {
    std::unique_ptr<ShapeAcc> shape;
    std::uint64_t count = 0;
  };

  std::uint64_t objects_seen_ = 0;
  std::map<std::string, Field> fields_;
  FieldSet field_set_ = FieldSet::None;
  std::uint8_t kinds_ = 0;  // bits: boolean, null, number, string
  std::unique_ptr<ShapeAcc> items_;
  // The fields of the last object node added, in its order (null where the
  // budget refused one): objects of one feed mostly repeat their keys in the
  // same order, so each key is then one compare instead of a map lookup.
  // Fields are never removed, so the pointers stay valid.
  std::vector<std::pair<const std::string*, Field*>> last_order_;
  bool truncated_ = false;

  void note_object();
  ShapeAcc* items_for_array(std::uint64_t& budget);
  Field* field_for_key(const std::string& key, std::uint64_t& budget);
};

struct CatalogueEntry {
  std::deque<SharedSample> samples;  // oldest first, at most kCatalogueSampleRing
  ShapeAcc shape;
  std::shared_ptr<const std::string> name;
  // The declared handle's two further texts, from a start-up declaration.
  std::array<std::optional<std::shared_ptr<const std::string>>, 2> declared_texts;
  std::uint64_t count = 0;
  std::uint64_t shape_budget = kCatalogueShapeBudget;
  std::uint64_t shaped_count = 0;
  bool declared = false;
  bool created_at_run_time = false;

  // Folds the samples recorded while nobody wanted shapes into the shape.
  void catch_up_shape();
};

struct ProducerEntries {
  std::uint64_t entry_count = 0;
  std::array<std::map<std::string, CatalogueEntry, std::less<>>, 3> by_kind;
  bool full_warned = false;
};

// What the automations window's live store view receives (built by the
// drain point).
struct ProducerView {
  std::string producer;  // "user", "gmcp", "msdp" or "korvel://owner/name"
  store::Node tree;
  store::Usage usage;
};

struct CatalogueEntryView {
  std::vector<SharedSample> samples;  // oldest first
  std::optional<std::string> shape;   // absent when the shape is empty
  std::string producer;
  std::shared_ptr<const std::string> name;
  std::array<std::optional<std::shared_ptr<const std::string>>, 2> declared_texts;
  std::uint64_t count = 0;
  bool declared = false;
  bool created_at_run_time = false;
  InteropKind kind = InteropKind::State;
};

struct CatalogueSnapshot {
  std::vector<ProducerView> producers;
  std::vector<CatalogueEntryView> entries;
};


class RuntimeCatalogue {
 public:
  RuntimeCatalogue() = default;
  // Holds a pointer into its own entries (the last sampled one).
  RuntimeCatalogue(const RuntimeCatalogue&) = delete;
  RuntimeCatalogue& operator=(const RuntimeCatalogue&) = delete;

  // Returns the entry for the folded name, creating it unless the producer
  // already holds kCatalogueUndeclaredCap entries and this is not a
  // declaration (then null, with a notice the first time).
  CatalogueEntry* admit(std::string_view producer, InteropKind kind, std::string_view folded, std::string_view name,
                        bool declared);
  void record_sample(std::string_view producer, InteropKind kind, std::string_view name, std::string_view folded,
                     std::string_view ns, std::string_view payload);
  // `parsed`, when given, is the payload as parse_node reads it (at the
  // default depth) with no key colliding by case, so that shaping need not
  // parse it again.
  void sample_dynamic(std::string_view producer, InteropKind kind, std::string_view name, std::string_view ns,
                      std::string_view payload, const store::Node* parsed = nullptr);
  void observe_state_key(std::string_view producer, std::string_view key);

  // Counts the catalogue broadcast's receivers; without it the shapes-wanted
  // flag decides.
  void set_receiver_count(std::function<std::size_t()> count) { receiver_count_ = std::move(count); }
  void set_shapes_wanted(bool wanted) { shapes_wanted_ = wanted; }
  bool shapes_wanted() const;

  // Every entry as the automations window shows it: producers in byte
  // order, then state, event and procedure, then folded names in byte order.
  // Shapes recorded while nobody watched are folded in first.
  std::vector<CatalogueEntryView> entry_views();

  // A reload of the session's scripts: what was seen stays, but every
  // handle must be declared again by the new scripts; the catalogue is
  // announced anew.
  void reset_for_run();

  void mark_changed() { changed_ = true; }
  bool changed() const { return changed_; }
  void clear_changed() { changed_ = false; }

  std::vector<std::string> take_notices() { return std::exchange(notices_, {}); }
  const std::vector<std::string>& notices() const { return notices_; }

  const std::map<std::string, ProducerEntries, std::less<>>& producers() const { return producers_; }
  const CatalogueEntry* find(std::string_view producer, InteropKind kind, std::string_view folded) const;

 private:
  std::shared_ptr<const std::string> intern_namespace(std::string_view ns);
  void add_sample(CatalogueEntry& e, const std::shared_ptr<const std::string>& ns, std::string_view payload,
                  bool wanted, const store::Node* parsed = nullptr);

  // Where the last dynamic sample went, by the texts it came with: a feeder
  // repeating one name (the usual case) skips the folding and the lookups.
  // Entries are never removed, so the pointer stays valid.
  struct LastSampled {
    std::string producer;
    std::string name;  // as given, before folding
    std::shared_ptr<const std::string> ns;
    CatalogueEntry* entry = nullptr;
    InteropKind kind = InteropKind::State;
  };

  std::vector<std::string> notices_;
  std::map<std::string, ProducerEntries, std::less<>> producers_;
  // Namespace texts shared by the samples; feeders use a handful of them.
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> namespaces_;
  std::function<std::size_t()> receiver_count_;
  LastSampled last_sampled_;
  bool shapes_wanted_ = false;
  bool changed_ = false;
};

}  // namespace korvel::store
