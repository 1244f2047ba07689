/*
 * Tracks one session's panes through a chain of lookups: namespace and folded name give an
 * interned name id, the id gives the key of the open pane, and the key gives its definition.
 * Closing or sweeping a pane cuts the chain after the name id, so the same name opened again gets
 * its old id but a new key. split stamps a pane with the current generation; once a reload has
 * advanced the generation and the scripts have run, sweep_unclaimed removes the panes whose stamp
 * is older. The main pane stands outside this: it exists from construction and is neither claimed,
 * closed nor swept. Nothing here locks, so callers must serialize access.
 */
#include "core/runtime/pane_registry.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace korvel::runtime {

namespace {

// Compared with folded names, so it has to stay lower-case, as do the reserved names below.
constexpr std::string_view kMainName = "main";

// Script code reaches panes as properties of a registry object: these would
// hide its members, and "then" would make the object look awaitable.
constexpr std::string_view kReservedNames[] = {"get", "list", "exists", "then"};

// U8_NEXT gives a negative value for malformed bytes; the lower bound keeps that from counting as
// a control character.
bool is_control(UChar32 c) { return (c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F); }

// Returns the reason a name is refused, or nothing when it is acceptable. Length is counted in
// code points, not bytes, so 64 two-byte letters (128 bytes) still pass. A name that is both too
// long and has control characters is reported as too long.
std::optional<std::string> name_problem(std::string_view name) {
  if (name.empty()) return "name is empty";
  std::size_t chars = 0;
  bool control = false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    ++chars;
    control = control || is_control(c);
  }
  if (chars > kMaxPaneNameChars) return fmt::format("name is longer than {} characters", kMaxPaneNameChars);
  if (control) return "name contains control characters";
  return std::nullopt;
}

}  // namespace

std::string PaneError::message() const {
  struct Visitor {
    std::string operator()(const InvalidName& e) const {
      return fmt::format("invalid pane name: {}", e.reason);
    }
    std::string operator()(const ReservedName& e) const {
      return fmt::format("'{}' is a reserved pane name", e.name);
    }
    std::string operator()(const CapExceeded&) const {
      return fmt::format("pane cap exceeded: at most {} non-main panes per session", kPaneCap);
    }
    std::string operator()(const KindMismatch& e) const {
      return fmt::format("pane '{}' already exists with a different kind", e.name);
    }
    std::string operator()(const MainNotClosable&) const {
      return "the main pane cannot be closed";
    }
    std::string operator()(const NotFound& e) const {
      return fmt::format("no pane named '{}'", e.name);
    }
  };
  return std::visit(Visitor{}, kind);
}

std::string fold_pane_name(std::string_view name) {
  const auto text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
  std::string folded;
  // The root locale keeps the result the same on every host: under Turkish rules "I" would become
  // a dotless letter and "MAIN" would no longer match "main".
  icu::UnicodeString(text).toLower(icu::Locale::getRoot()).toUTF8String(folded);
  return folded;
}

std::size_t PaneRegistry::NameKeyHash::operator()(const NameKey& k) const {
  const std::size_t h = session::PaneNamespaceHash{}(k.ns);
  return h ^ (std::hash<std::string>{}(k.folded) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

// The main pane takes name id 0 by hand; next_name_id_ starts at 1, so no other name can get it.
PaneRegistry::PaneRegistry() {
  session::PaneDef main;
  main.name = std::make_shared<const std::string>(kMainName);
  main.owner = session::PaneNamespace::user();
  main.key = session::kMainPaneKey;
  main.name_id = 0;
  main.kind = session::PaneKind::Terminal;
  main.is_main = true;
  main.title_bar = session::TitleBarPolicy::Normal;
  definitions_.emplace(session::kMainPaneKey, std::move(main));
  names_.emplace(NameKey{session::PaneNamespace::user(), std::string(kMainName)}, 0);
  live_.emplace(0, session::kMainPaneKey);
}

std::optional<std::pair<session::PaneKey, session::PaneDef>> PaneRegistry::resolve(const session::PaneNamespace& ns,
                                                                 std::string_view name) const {
  std::string folded = fold_pane_name(name);
  if (folded == kMainName) return std::pair{session::kMainPaneKey, definitions_.at(session::kMainPaneKey)};
  const auto name_it = names_.find(NameKey{ns, std::move(folded)});
  if (name_it == names_.end()) return std::nullopt;
  const auto live_it = live_.find(name_it->second);
  // A known name without a live entry belongs to a pane that was closed or swept.
  if (live_it == live_.end()) return std::nullopt;
  const auto def_it = definitions_.find(live_it->second);
  if (def_it == definitions_.end()) return std::nullopt;
  return std::pair{def_it->first, def_it->second};
}

// Without a policy, or with the one already set, the pane is left as it is. The flag is only ever
// raised, so the caller must pass it in as false.
void PaneRegistry::retitle(session::PaneDef& def, std::optional<session::TitleBarPolicy> title_bar,
                           bool& retitled) {
  if (title_bar && *title_bar != def.title_bar) {
    def.title_bar = *title_bar;
    retitled = true;
  }
}

std::expected<SplitOutcome, PaneError> PaneRegistry::split(
    const session::PaneNamespace& ns, std::string_view name, session::PaneKind kind,
    std::optional<session::TitleBarPolicy> title_bar) {
  if (auto problem = name_problem(name)) {
    return std::unexpected(PaneError{PaneError::InvalidName{std::move(*problem)}});
  }
  std::string folded = fold_pane_name(name);
  // The check uses the folded name, so "GET" is refused like "get", while the error carries the
  // caller's spelling.
  if (std::ranges::find(kReservedNames, folded) != std::end(kReservedNames)) {
    return std::unexpected(PaneError{PaneError::ReservedName{std::string(name)}});
  }

  SplitOutcome outcome;
  if (folded == kMainName) {
    if (kind != session::PaneKind::Terminal) {
      return std::unexpected(PaneError{PaneError::KindMismatch{std::string(name)}});
    }
    session::PaneDef& main = definitions_.at(session::kMainPaneKey);
    retitle(main, title_bar, outcome.retitled);
    outcome.def = main;
    return outcome;
  }

  NameKey name_key{ns, std::move(folded)};
  const auto name_it = names_.find(name_key);
  if (name_it != names_.end()) {
    if (const auto live_it = live_.find(name_it->second); live_it != live_.end()) {
      session::PaneDef& def = definitions_.at(live_it->second);
      if (def.kind != kind) {
        return std::unexpected(PaneError{PaneError::KindMismatch{std::string(name)}});
      }
      // This stamp is what carries an open pane through the next sweep. A kind mismatch returns
      // before it, so a refused split does not keep the pane.
      claims_[def.key] = generation_;
      retitle(def, title_bar, outcome.retitled);
      outcome.def = def;
      return outcome;
    }
  }

  // The main pane is counted in definitions_, so the limit is reached at 17 entries: 16 others
  // plus main. The check comes after the lookup, so an open pane can still be claimed at the cap,
  // and before the name is interned, so a refusal leaves nothing behind.
  if (definitions_.size() > kPaneCap) return std::unexpected(PaneError{PaneError::CapExceeded{}});

  std::uint32_t name_id = 0;
  if (name_it != names_.end()) {
    name_id = name_it->second;
  } else {
    name_id = next_name_id_++;
    names_.emplace(std::move(name_key), name_id);
  }
  session::PaneDef def;
  def.name = std::make_shared<const std::string>(name);
  def.owner = ns;
  // Keys only count up, so a key held for a closed pane does not lead to a later pane of the same
  // name.
  def.key = next_key_++;
  def.name_id = name_id;
  def.kind = kind;
  def.is_main = false;
  def.title_bar = title_bar.value_or(session::TitleBarPolicy::Normal);
  live_[name_id] = def.key;
  claims_[def.key] = generation_;
  // The caller's copy must be taken before def is moved into the map below.
  outcome.def = def;
  outcome.created = true;
  definitions_.emplace(def.key, std::move(def));
  return outcome;
}

std::expected<session::PaneKey, PaneError> PaneRegistry::close(const session::PaneNamespace& ns,
                                                      std::string_view name) {
  std::string folded = fold_pane_name(name);
  if (folded == kMainName) return std::unexpected(PaneError{PaneError::MainNotClosable{}});
  const auto name_it = names_.find(NameKey{ns, std::move(folded)});
  if (name_it == names_.end()) {
    return std::unexpected(PaneError{PaneError::NotFound{std::string(name)}});
  }
  const auto live_it = live_.find(name_it->second);
  if (live_it == live_.end()) {
    return std::unexpected(PaneError{PaneError::NotFound{std::string(name)}});
  }
  // Copied out first, because erasing the live entry invalidates the iterator.
  const session::PaneKey key = live_it->second;
  live_.erase(live_it);
  definitions_.erase(key);
  claims_.erase(key);
  return key;
}

// Keys are collected first and erased in a second pass, since erasing inside the range loop would
// invalidate its iterator. A pane stamped in generation 3 and not split again after the reload to
// 4 goes (3 < 4); one split again carries 4 and stays.
std::vector<session::PaneKey> PaneRegistry::sweep_unclaimed() {
  std::vector<session::PaneKey> removed;
  for (const auto& [key, def] : definitions_) {
    if (def.is_main) continue;
    const auto claim = claims_.find(key);
    const std::uint64_t claimed_in = claim == claims_.end() ? 0 : claim->second;
    if (claimed_in < generation_) removed.push_back(key);
  }
  // definitions_ is ordered by key, so the list is already ascending.
  for (const session::PaneKey key : removed) {
    // The name id is read from the definition, so the live entry has to go before the definition
    // does.
    live_.erase(definitions_.at(key).name_id);
    definitions_.erase(key);
    claims_.erase(key);
  }
  return removed;
}

}  // namespace korvel::runtime
