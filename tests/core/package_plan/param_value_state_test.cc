// Editing one parameter value: seeding from what is stored, edits, and the
// conversion back to the JSON value to store.

#include "core/package_plan/param_value_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace korvel::package_plan::param_values {
namespace {

using script::package::PackageParameter;
using script::package::ParamKind;

// For a list, fields holds the declaration of its items; for a table, the declarations of its
// columns.
PackageParameter decl(ParamKind kind, std::vector<PackageParameter> fields = {}) {
  PackageParameter p;
  p.key = "k";
  p.kind = kind;
  p.fields = std::move(fields);
  return p;
}

PackageParameter dropdown(OptionalJson def = std::nullopt) {
  auto p = decl(ParamKind::Dropdown);
  // The first member is the value that is stored and compared, the second an optional label: a
  // pick says "blue", not "Blue".
  p.options = {{"red", std::nullopt}, {"blue", "Blue"}};
  p.default_value = std::move(def);
  return p;
}

// Flattens the three outcomes into one string for comparison. Emptiness and error are ruled out
// before the value is dereferenced, and dump() gives JSON text, so a string appears in quotes.
std::string shown(const Converted& c) {
  if (c.is_none()) return "none";
  if (c.error()) return "error: " + *c.error();
  return c.value()->dump();
}

TEST(ParamValueState, NumbersConvertAsTheFirstKindThatReadsThem) {
  struct Row {
    const char* text;
    const char* stored;
  };
  // The text is trimmed, then tried as a signed integer, an unsigned one and a double.
  // 9223372036854775808 is 2^63, one past the signed range, and stays exact as unsigned;
  // 18446744073709551616 is 2^64 and becomes a rounded double. 1e400 overflows a double and is
  // refused instead of stored as infinity, and a blank text means no value at all.
  const Row rows[] = {
      {" 42 ", "42"},
      {"-0", "0"},
      {"9223372036854775808", "9223372036854775808"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"1.5e3", "1500.0"},
      {"1e400", "error: must be a number."},
      {"inf", "error: must be a number."},
      {"NaN", "error: must be a number."},
      {"+", "error: must be a number."},
      {"-", "error: must be a number."},
      {"12abc", "error: must be a number."},
      {"   ", "none"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(shown(to_json(decl(ParamKind::Number), state::Text{row.text})), row.stored) << row.text;
  }
}

TEST(ParamValueState, ScalarsSeedAndConvert) {
  EXPECT_EQ(shown(to_json(decl(ParamKind::String), state::Text{"  hi "})), "\"hi\"");
  // An unset switch seeds as false and is stored as such, so a Bool never converts to none.
  EXPECT_EQ(shown(to_json(decl(ParamKind::Bool), seed(decl(ParamKind::Bool), std::nullopt))), "false")
      << "false is a value";
  EXPECT_EQ(seed(dropdown(Json("green")), std::nullopt), ParamValueState(state::Pick{}))
      << "a default that is no option seeds none";
  EXPECT_EQ(seed(dropdown(), Json("blue")), ParamValueState(state::Pick{"blue"}));
  // Seeding filters out unknown choices, but conversion checks again, because a pick can also be
  // set directly.
  EXPECT_EQ(shown(to_json(dropdown(), state::Pick{"green"})), "error: “green” is not one of the choices.");
  EXPECT_EQ(seed(decl(ParamKind::String), Json(12)), ParamValueState(state::Text{"12"}));
}

TEST(ParamValueState, ListsAndTablesDropWhatIsEmpty) {
  auto list = decl(ParamKind::List, {decl(ParamKind::String)});
  // The stored 3 is seeded as the text "3", since the items are declared as strings.
  ParamValueState items = seed(list, Json::parse(R"(["a", 3])"));
  apply(list.fields, items, edit::InsertItem{7});
  apply(list.fields, items, edit::RemoveItem{7});
  // Blanks the "3" at index 1; the item inserted above is blank too, so "a" is all that converts.
  apply(list.fields, items, edit::Item{1, scalar::Text{""}});
  EXPECT_EQ(shown(to_json(list, items)), R"(["a"])") << "index past the end appends; blanks are skipped";
  apply(list.fields, items, edit::RemoveItem{0});
  EXPECT_EQ(shown(to_json(list, items)), "none") << "an empty list is never stored";

  auto name = decl(ParamKind::String);
  // decl names everything "k", and a table needs a distinct key for each column.
  name.key = "name";
  auto on = decl(ParamKind::Bool);
  on.key = "on";
  auto table = decl(ParamKind::Table, {name, on});
  // The stored 7 is no object but still yields a row, with a blank name and the switch off. The
  // blank name is left out, while false counts as a value, so the row survives as {"on":false}.
  ParamValueState rows = seed(table, Json::parse(R"([7, {"name": "x", "on": true}])"));
  EXPECT_EQ(shown(to_json(table, rows)), R"([{"on":false},{"name":"x","on":true}])");
  // Without a Bool column a fresh row has nothing to store, so the row goes, and the table left
  // empty converts to none.
  auto text_only = decl(ParamKind::Table, {name});
  ParamValueState blank = state::Table{};
  apply(text_only.fields, blank, edit::AddRow{});
  EXPECT_EQ(shown(to_json(text_only, blank)), "none") << "a row of blanks is dropped";
}

}  // namespace
}  // namespace korvel::package_plan::param_values
