#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace korvel::session {

// A pane of one session. 0 is the main pane; other keys are handed out in
// order of creation and never reused within a session.
using PaneKey = std::uint32_t;

inline constexpr PaneKey kMainPaneKey = 0;

// "pane#3"
std::string pane_key_display(PaneKey key);

// Who owns a pane name: the user's own scripts, or one package. The package
// version is left out on purpose, so a package keeps its panes across updates.
class PaneNamespace {
 public:
  // The user's namespace.
  PaneNamespace() = default;
  static PaneNamespace user() { return PaneNamespace(); }
  static PaneNamespace package(std::string owner, std::string name);

  bool is_user() const { return owner_ == nullptr; }
  // Empty for the user's namespace.
  const std::string& owner() const;
  const std::string& name() const;

  friend bool operator==(const PaneNamespace& a, const PaneNamespace& b);

 private:
  // Shared, immutable texts: copies of a namespace cost two reference counts.
  std::shared_ptr<const std::string> owner_;
  std::shared_ptr<const std::string> name_;
};

struct PaneNamespaceHash {
  std::size_t operator()(const PaneNamespace& ns) const;
};

enum class PaneKind : std::uint8_t {
  Terminal = 0,  // has scrollback
  Widgets = 1,   // widgets only
};

enum class TitleBarPolicy : std::uint8_t {
  Normal = 0,      // the header follows the global rule
  AlwaysShow = 1,  // the header is always shown
};

struct PaneDef {
  // The name exactly as it was passed when the pane was created.
  std::shared_ptr<const std::string> name;
  PaneNamespace owner;
  PaneKey key = kMainPaneKey;
  std::uint32_t name_id = 0;
  PaneKind kind = PaneKind::Terminal;
  bool is_main = false;
  TitleBarPolicy title_bar = TitleBarPolicy::Normal;
};

// How a pane action names its pane: by name (the action's own name and
// namespace fields are used) or by key.
struct PaneTarget {
  struct ByName {
    friend bool operator==(const ByName&, const ByName&) = default;
  };
  struct ByKey {
    PaneKey key = kMainPaneKey;
    friend bool operator==(const ByKey&, const ByKey&) = default;
  };
  std::variant<ByName, ByKey> value;

  friend bool operator==(const PaneTarget&, const PaneTarget&) = default;
};

}  // namespace korvel::session
