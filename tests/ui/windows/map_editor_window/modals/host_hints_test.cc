/*
 * Follows the hosts from a share dialog's choices to what is sent. disclose_hosts looks up each
 * entry's server and offers its host unticked, toggle_host_hint ticks or unticks one by name, and
 * checked_host_hints gives the ticked ones, or nothing at all when none is.
 */
#include "ui/windows/map_editor_window/modals/host_hints.h"

#include <gtest/gtest.h>

namespace korvel::ui::map_editor_window::modals {
namespace {

using Hints = std::vector<HostHintChoice>;

TEST(HostHintsTest, OffersEachEntrysHostOnceTrimmedAndLowerCasedAndNoneTicked) {
  // Two servers share a host that differs only in blanks and case, and two names differ only in
  // their first letter's case. The hosts are normalized, the names are not.
  const std::vector<ServerHost> servers = {{"Aardwolf", "  AardMUD.org "}, {"Achaea", "aardmud.org"},
                                           {"Blank", "   "},               {"Dune", "Dune.Example:4000"},
                                           {"Élan", "ÉLAN.example"},        {"aardwolf", "other.example"}};
  struct Case {
    const char* what;
    config::HostKeySet entries;
    Hints offered;
  };
  // Each case lists the hosts expected, with false for unticked.
  const Case cases[] = {
      {"no entries offer nothing", {}, {}},
      {"hosts equal after trimming and lower-casing come once, from the first name in order",
       {"Aardwolf", "Achaea"},
       {{"aardmud.org", false}}},
      {"a server without a host and a name no server has offer nothing", {"Blank", "Gone"}, {}},
      {"names match exactly, case and all", {"aardwolf"}, {{"other.example", false}}},
      {"only A to Z are lower-cased", {"Élan"}, {{"Élan.example", false}}},
      {"a port stays with its host", {"Dune"}, {{"dune.example:4000", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(disclose_hosts(c.entries, servers), c.offered);
  }
}

TEST(HostHintsTest, OnlyTickedHostsAreSentAndNoneTickedLeavesTheFieldOut) {
  Hints hints = {{"a.example", false}, {"b.example", false}, {"c.example", false}};
  EXPECT_EQ(checked_host_hints(hints), std::nullopt) << "unticked by default: nothing is disclosed";
  // Ticked in the order c, a to show that the result follows the list and not the ticking.
  toggle_host_hint(hints, "c.example", true);
  toggle_host_hint(hints, "a.example", true);
  toggle_host_hint(hints, "A.example", true);  // not a host of the list
  EXPECT_EQ(checked_host_hints(hints), (std::vector<std::string>{"a.example", "c.example"})) << "in list order";
  toggle_host_hint(hints, "a.example", false);
  toggle_host_hint(hints, "c.example", false);
  EXPECT_EQ(checked_host_hints(hints), std::nullopt) << "never an empty list";
  EXPECT_EQ(checked_host_hints({}), std::nullopt);
}

}  // namespace
}  // namespace korvel::ui::map_editor_window::modals
