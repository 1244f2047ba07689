#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/session/pane_def.h"

namespace korvel::runtime {

// At most this many panes besides the main pane per session.
inline constexpr std::size_t kPaneCap = 16;
// Longest accepted pane name, in Unicode scalar values.
inline constexpr std::size_t kMaxPaneNameChars = 64;

// Why the registry refused a request. Names are carried exactly as the caller
// passed them.
struct PaneError {
  struct InvalidName {
    std::string reason;
  };
  struct ReservedName {
    std::string name;
  };
  struct CapExceeded {};
  struct KindMismatch {
    std::string name;
  };
  struct MainNotClosable {};
  struct NotFound {
    std::string name;
  };
  std::variant<InvalidName, ReservedName, CapExceeded, KindMismatch, MainNotClosable, NotFound>
      kind;

  std::string message() const;
};

// Full Unicode lower-case mapping; two names that fold alike name one pane.
std::string fold_pane_name(std::string_view name);

struct SplitOutcome {
  session::PaneDef def;
  bool created = false;   // a new pane was made
  bool retitled = false;  // an existing pane's title bar policy changed
};

// The named panes of one session: their definitions, the interned names and
// which panes the scripts re-claimed since the last reload.
class PaneRegistry {
 public:
  PaneRegistry();

  // The pane a name refers to in a namespace; "main" is the main pane from
  // every namespace.
  std::optional<std::pair<session::PaneKey, session::PaneDef>> resolve(const session::PaneNamespace& ns,
                                                     std::string_view name) const;

  // Opens the named pane, or claims it again when it is open already.
  std::expected<SplitOutcome, PaneError> split(const session::PaneNamespace& ns, std::string_view name,
                                               session::PaneKind kind,
                                               std::optional<session::TitleBarPolicy> title_bar);

  std::expected<session::PaneKey, PaneError> close(const session::PaneNamespace& ns, std::string_view name);

  // Removes every non-main pane not split since the last reload; the removed
  // keys come back in ascending order.
  std::vector<session::PaneKey> sweep_unclaimed();

  // Called on every reload of the session's scripts.
  void advance_generation() { ++generation_; }
  std::uint64_t generation() const { return generation_; }

  const std::map<session::PaneKey, session::PaneDef>& definitions() const { return definitions_; }

 private:
  struct NameKey {
    session::PaneNamespace ns;
    std::string folded;
    friend bool operator==(const NameKey&, const NameKey&) = default;
  };
  struct NameKeyHash {
    std::size_t operator()(const NameKey& k) const;
  };

  void retitle(session::PaneDef& def, std::optional<session::TitleBarPolicy> title_bar, bool& retitled);

  std::map<session::PaneKey, session::PaneDef> definitions_;
  std::unordered_map<NameKey, std::uint32_t, NameKeyHash> names_;
  std::unordered_map<std::uint32_t, session::PaneKey> live_;
  std::unordered_map<session::PaneKey, std::uint64_t> claims_;
  std::uint64_t generation_ = 0;
  session::PaneKey next_key_ = 1;
  std::uint32_t next_name_id_ = 1;
};

}  // namespace korvel::runtime
