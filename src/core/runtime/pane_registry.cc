#include "core/runtime/pane_registry.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace korvel::runtime {

namespace {

constexpr std::string_view kMainName = "main";

// Script code reaches panes as properties of a registry object: these would
// hide its members, and "then" would make the object look awaitable.
constexpr std::string_view kReservedNames[] = {"get", "list", "exists", "then"};

bool is_control(UChar32 c) { return (c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F); }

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

std::string pane_key_display(PaneKey key) { return fmt::format("pane#{}", key); }

PaneNamespace PaneNamespace::package(std::string owner, std::string name) {
  PaneNamespace ns;
  ns.owner_ = std::make_shared<const std::string>(std::move(owner));
  ns.name_ = std::make_shared<const std::string>(std::move(name));
  return ns;
}

const std::string& PaneNamespace::owner() const {
  static const std::string empty;
  return owner_ ? *owner_ : empty;
}

const std::string& PaneNamespace::name() const {
  static const std::string empty;
  return name_ ? *name_ : empty;
}

bool operator==(const PaneNamespace& a, const PaneNamespace& b) {
  if (a.is_user() || b.is_user()) return a.is_user() == b.is_user();
  return a.owner() == b.owner() && a.name() == b.name();
}

std::size_t PaneNamespaceHash::operator()(const PaneNamespace& ns) const {
  if (ns.is_user()) return 0x9e3779b97f4a7c15ULL;
  const std::size_t h = std::hash<std::string>{}(ns.owner());
  return h ^ (std::hash<std::string>{}(ns.name()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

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
  icu::UnicodeString(text).toLower(icu::Locale::getRoot()).toUTF8String(folded);
  return folded;
}

std::size_t PaneRegistry::NameKeyHash::operator()(const NameKey& k) const {
  const std::size_t h = PaneNamespaceHash{}(k.ns);
  return h ^ (std::hash<std::string>{}(k.folded) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

PaneRegistry::PaneRegistry() {
  PaneDef main;
  main.name = std::make_shared<const std::string>(kMainName);
  main.owner = PaneNamespace::user();
  main.key = kMainPaneKey;
  main.name_id = 0;
  main.kind = PaneKind::Terminal;
  main.is_main = true;
  main.title_bar = TitleBarPolicy::Normal;
  definitions_.emplace(kMainPaneKey, std::move(main));
  names_.emplace(NameKey{PaneNamespace::user(), std::string(kMainName)}, 0);
  live_.emplace(0, kMainPaneKey);
}

std::optional<std::pair<PaneKey, PaneDef>> PaneRegistry::resolve(const PaneNamespace& ns,
                                                                 std::string_view name) const {
  std::string folded = fold_pane_name(name);
  if (folded == kMainName) return std::pair{kMainPaneKey, definitions_.at(kMainPaneKey)};
  const auto name_it = names_.find(NameKey{ns, std::move(folded)});
  if (name_it == names_.end()) return std::nullopt;
  const auto live_it = live_.find(name_it->second);
  if (live_it == live_.end()) return std::nullopt;
  const auto def_it = definitions_.find(live_it->second);
  if (def_it == definitions_.end()) return std::nullopt;
  return std::pair{def_it->first, def_it->second};
}

void PaneRegistry::retitle(PaneDef& def, std::optional<TitleBarPolicy> title_bar,
                           bool& retitled) {
  if (title_bar && *title_bar != def.title_bar) {
    def.title_bar = *title_bar;
    retitled = true;
  }
}

std::expected<SplitOutcome, PaneError> PaneRegistry::split(
    const PaneNamespace& ns, std::string_view name, PaneKind kind,
    std::optional<TitleBarPolicy> title_bar) {
  if (auto problem = name_problem(name)) {
    return std::unexpected(PaneError{PaneError::InvalidName{std::move(*problem)}});
  }
  std::string folded = fold_pane_name(name);
  if (std::ranges::find(kReservedNames, folded) != std::end(kReservedNames)) {
    return std::unexpected(PaneError{PaneError::ReservedName{std::string(name)}});
  }

  SplitOutcome outcome;
  if (folded == kMainName) {
    if (kind != PaneKind::Terminal) {
      return std::unexpected(PaneError{PaneError::KindMismatch{std::string(name)}});
    }
    PaneDef& main = definitions_.at(kMainPaneKey);
    retitle(main, title_bar, outcome.retitled);
    outcome.def = main;
    return outcome;
  }

  NameKey name_key{ns, std::move(folded)};
  const auto name_it = names_.find(name_key);
  if (name_it != names_.end()) {
    if (const auto live_it = live_.find(name_it->second); live_it != live_.end()) {
      PaneDef& def = definitions_.at(live_it->second);
      if (def.kind != kind) {
        return std::unexpected(PaneError{PaneError::KindMismatch{std::string(name)}});
      }
      claims_[def.key] = generation_;
      retitle(def, title_bar, outcome.retitled);
      outcome.def = def;
      return outcome;
    }
  }

  if (definitions_.size() > kPaneCap) return std::unexpected(PaneError{PaneError::CapExceeded{}});

  std::uint32_t name_id = 0;
  if (name_it != names_.end()) {
    name_id = name_it->second;
  } else {
    name_id = next_name_id_++;
    names_.emplace(std::move(name_key), name_id);
  }
  PaneDef def;
  def.name = std::make_shared<const std::string>(name);
  def.owner = ns;
  def.key = next_key_++;
  def.name_id = name_id;
  def.kind = kind;
  def.is_main = false;
  def.title_bar = title_bar.value_or(TitleBarPolicy::Normal);
  live_[name_id] = def.key;
  claims_[def.key] = generation_;
  outcome.def = def;
  outcome.created = true;
  definitions_.emplace(def.key, std::move(def));
  return outcome;
}

std::expected<PaneKey, PaneError> PaneRegistry::close(const PaneNamespace& ns,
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
  const PaneKey key = live_it->second;
  live_.erase(live_it);
  definitions_.erase(key);
  claims_.erase(key);
  return key;
}

std::vector<PaneKey> PaneRegistry::sweep_unclaimed() {
  std::vector<PaneKey> removed;
  for (const auto& [key, def] : definitions_) {
    if (def.is_main) continue;
    const auto claim = claims_.find(key);
    const std::uint64_t claimed_in = claim == claims_.end() ? 0 : claim->second;
    if (claimed_in < generation_) removed.push_back(key);
  }
  // definitions_ is ordered by key, so the list is already ascending.
  for (const PaneKey key : removed) {
    live_.erase(definitions_.at(key).name_id);
    definitions_.erase(key);
    claims_.erase(key);
  }
  return removed;
}

}  // namespace korvel::runtime
