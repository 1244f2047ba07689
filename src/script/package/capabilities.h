#pragma once

// The fourteen capability flags a package asks for under "permissions" ->
// "korvel" in its manifest, and their written form: nine groups of words.
// Only the flags are kept; the words exist while a document is read or written.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "base/json/json_reader.h"

namespace korvel::script::package {

struct KorvelCapabilities {
  bool automations_aliases = false;
  bool automations_triggers = false;
  bool session_send = false;
  bool session_send_direct = false;
  bool session_echo = false;
  bool session_reach_others = false;
  bool display_change = false;
  bool mapper_read = false;
  bool mapper_write = false;
  bool widgets_create = false;
  bool interop_read = false;
  bool interop_write = false;
  bool panes_create = false;
  bool gmcp_send = false;

  bool any() const;

  friend bool operator==(const KorvelCapabilities&, const KorvelCapabilities&) = default;
};

// The written form: the groups "automations", "session", "mapper", "display",
// "widgets", "interop", "events", "panes", "gmcp", in that order.
struct KorvelCapabilitiesWire {
  static constexpr std::array<std::string_view, 9> kGroups = {"automations", "session", "mapper", "display", "widgets",
                                                              "interop",     "events",  "panes",  "gmcp"};
  std::array<std::vector<std::string>, 9> groups;
};

// Words match after trimming white space, ASCII case ignored; unknown words
// and words of another group change nothing.
KorvelCapabilities capabilities_from_wire(const KorvelCapabilitiesWire& wire);
KorvelCapabilitiesWire capabilities_to_wire(const KorvelCapabilities& flags);

// Reads the capability object (or the array of its nine groups).
[[nodiscard]] Result<KorvelCapabilities> read_capabilities(json::JsonReader& reader);
// The capability object, groups without words left out.
Json capabilities_to_json(const KorvelCapabilities& flags);

}  // namespace korvel::script::package
