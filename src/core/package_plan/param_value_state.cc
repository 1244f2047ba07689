/*
 * Holds the rules between a parameter's stored JSON and the state a form edits. seed builds the
 * state from the stored value and the declaration, apply changes it one edit at a time, and
 * to_json turns it back into JSON, nothing, or an error text. Lists and tables are built from the
 * same scalar steps, so the scalar functions decide how items and cells behave. Edits that do not
 * fit the state are ignored, and a number is checked only on conversion, so half-typed text can
 * stay in the state.
 */
#include "core/package_plan/param_value_state.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/overloaded.h"
#include "base/unicode_space.h"

namespace korvel::package_plan::param_values {
namespace {

using script::package::ParamKind;

// A list declares the type of its items as its first field; null means that the items are
// undeclared and are treated as plain text.
const Param* first_field(const std::vector<Param>& fields) { return fields.empty() ? nullptr : &fields.front(); }

bool is_option(const Param& param, std::string_view value) {
  return std::any_of(param.options.begin(), param.options.end(), [&](const auto& o) { return o.value == value; });
}

// Seeds one list item or table cell. Unlike seed, it does not fall back to the default of a Bool:
// a missing or non-boolean element reads as off.
ParamValueState scalar_seed(const Param& field, const std::optional<Json>& element) {
  switch (field.kind) {
    case ParamKind::Bool: return state::Bool{element && element->is_boolean() && element->get<bool>()};
    case ParamKind::Dropdown: return seed_choice(field, element);
    default: return state::Text{element ? scalar_text(*element) : std::string()};
  }
}

// The whole text as a number of the first kind that reads it.
std::optional<Json> read_number(std::string_view text) {
  // Succeeds only when the parse uses up all the digits, so "12px" is refused rather than read as
  // 12.
  auto whole = [&](auto& value, std::string_view digits) {
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() && end == digits.data() + digits.size();
  };
  // from_chars does not accept a leading plus sign, so it is taken off first: "+5" is read as "5".
  const std::string_view unsigned_part = text.starts_with('+') ? text.substr(1) : text;
  const bool only_digits = [](std::string_view t) {
    std::string_view d = t.starts_with('-') || t.starts_with('+') ? t.substr(1) : t;
    return !d.empty() && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  }(text);
  // Integers are tried before floats so that large ones keep every digit. 9223372036854775807 fits
  // the signed type and 9223372036854775808 only the unsigned one, while 18446744073709551616 fits
  // neither and goes on to be read as a float.
  if (only_digits) {
    if (std::int64_t i = 0; whole(i, unsigned_part)) return Json(i);
    if (std::uint64_t u = 0; !text.starts_with('-') && whole(u, unsigned_part)) return Json(u);
  }
  // A float: optional sign, digits with an optional fraction and exponent;
  // no "inf", "nan" or hexadecimal.
  if (std::any_of(text.begin(), text.end(), [](char c) {
        return !((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-');
      })) {
    return std::nullopt;
  }
  double d = 0;
  // A float beyond the range of double, such as 1e999, is refused here, as JSON has no way to
  // write infinity.
  if (!whole(d, unsigned_part) || !std::isfinite(d)) return std::nullopt;
  return Json(d);
}

}  // namespace

std::string scalar_text(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

// The default stands in only when no string is stored. With options a and b and default a, a
// stored 5 gives a, but a stored "c" gives no choice, because the candidate is checked after it
// has been picked.
state::Pick seed_choice(const Param& param, const std::optional<Json>& stored) {
  std::optional<std::string> candidate;
  if (stored && stored->is_string()) {
    candidate = stored->get<std::string>();
  } else if (param.default_value && param.default_value->is_string()) {
    candidate = param.default_value->get<std::string>();
  }
  if (candidate && !is_option(param, *candidate)) candidate.reset();
  return state::Pick{std::move(candidate)};
}

// Stored values of the wrong type are dropped rather than reported. For text and number kinds the
// default is not copied into the field, so an unset parameter shows as empty text and stays unset
// when converted back.
ParamValueState seed(const Param& param, const std::optional<Json>& stored) {
  switch (param.kind) {
    case ParamKind::Bool: {
      if (stored && stored->is_boolean()) return state::Bool{stored->get<bool>()};
      if (param.default_value && param.default_value->is_boolean()) return state::Bool{param.default_value->get<bool>()};
      return state::Bool{false};
    }
    case ParamKind::Dropdown: return seed_choice(param, stored);
    case ParamKind::List: {
      state::List list;
      // A list or table with nothing stored, or with something other than an array, starts empty;
      // its default is not looked at.
      if (!stored || !stored->is_array()) return list;
      const Param* item = first_field(param.fields);
      for (const auto& element : *stored) {
        list.items.push_back(item ? scalar_seed(*item, element) : ParamValueState(state::Text{scalar_text(element)}));
      }
      return list;
    }
    case ParamKind::Table: {
      state::Table table;
      if (!stored || !stored->is_array()) return table;
      for (const auto& element : *stored) {
        std::vector<ParamValueState> row;
        // Each row gets one state per declared column, in declaration order, even when the element
        // lacks the member or is no object at all. Cells are later matched to columns by position,
        // so this order must hold. Members without a declared column are not carried into the
        // state.
        for (const auto& column : param.fields) {
          std::optional<Json> member;
          if (element.is_object()) {
            if (auto found = element.find(column.key); found != element.end()) member = *found;
          }
          row.push_back(scalar_seed(column, member));
        }
        table.rows.push_back(std::move(row));
      }
      return table;
    }
    default: return state::Text{stored ? scalar_text(*stored) : std::string()};
  }
}

// The state of a newly added item or cell. Here a Bool does start from its default, unlike one
// seeded from a stored element.
ParamValueState fresh_scalar(const Param& param) {
  switch (param.kind) {
    case ParamKind::Bool:
      return state::Bool{param.default_value && param.default_value->is_boolean() && param.default_value->get<bool>()};
    case ParamKind::Dropdown: return seed_choice(param, std::nullopt);
    default: return state::Text{};
  }
}

// An edit takes effect only on the state of its own kind; the catch-all pair drops the rest, so a
// Text edit on a Bool changes nothing. The exact overloads win over the generic one because they
// are not templates.
void apply_scalar(ParamValueState& state, const ScalarEdit& change) {
  std::visit(Overloaded{
                 [](state::Text& s, const scalar::Text& e) { s.text = e.text; },
                 [](state::Bool& s, const scalar::Bool& e) { s.on = e.on; },
                 [](state::Pick& s, const scalar::Pick& e) {
                   s.value = e.value.empty() ? std::nullopt : std::optional<std::string>(e.value);
                 },
                 [](auto&, const auto&) {},
             },
             static_cast<ParamValueState::variant&>(state), change);
}

// `fields` describes the item type of a list, by its first entry, or the columns of a table. Item
// edits need a List state and row edits a Table state; on another state they do nothing.
void apply(const std::vector<Param>& fields, ParamValueState& state, const ParamValueEdit& change) {
  auto fresh_item = [&] {
    const Param* item = first_field(fields);
    return item ? fresh_scalar(*item) : ParamValueState(state::Text{});
  };
  auto fresh_row = [&] {
    std::vector<ParamValueState> row;
    for (const auto& column : fields) row.push_back(fresh_scalar(column));
    return row;
  };
  auto* list = std::get_if<state::List>(&state);
  auto* table = std::get_if<state::Table>(&state);
  std::visit(Overloaded{
                 [&](const edit::Scalar& e) { apply_scalar(state, e.value); },
                 [&](const edit::AddItem&) {
                   if (list) list->items.push_back(fresh_item());
                 },
                 [&](const edit::InsertItem& e) {
                   // An insert position past the end is clamped: index 9 in a list of two appends.
                   // Removing or editing at such an index is ignored instead, as there is no
                   // element to act on.
                   if (list) list->items.insert(list->items.begin() + std::min(e.index, list->items.size()), fresh_item());
                 },
                 [&](const edit::RemoveItem& e) {
                   if (list && e.index < list->items.size()) list->items.erase(list->items.begin() + e.index);
                 },
                 [&](const edit::Item& e) {
                   if (list && e.index < list->items.size()) apply_scalar(list->items[e.index], e.value);
                 },
                 [&](const edit::AddRow&) {
                   if (table) table->rows.push_back(fresh_row());
                 },
                 [&](const edit::InsertRow& e) {
                   if (table) table->rows.insert(table->rows.begin() + std::min(e.index, table->rows.size()), fresh_row());
                 },
                 [&](const edit::RemoveRow& e) {
                   if (table && e.index < table->rows.size()) table->rows.erase(table->rows.begin() + e.index);
                 },
                 [&](const edit::Cell& e) {
                   // The column is checked against the row itself, not against `fields`, since the
                   // row is what gets indexed.
                   if (table && e.row < table->rows.size() && e.column < table->rows[e.row].size()) {
                     apply_scalar(table->rows[e.row][e.column], e.value);
                   }
                 },
             },
             change);
}

Converted::Converted(Json value) : value_(std::move(value)) {}
Converted::Converted(std::string error) : error_(std::move(error)) {}

// `param` may be null for undeclared list items; then the number and option checks are skipped.
// Blank text and an empty pick give nothing, so the parameter stays unset, while a Bool always
// gives a value, false included. Text is stored trimmed: " 7 " becomes 7 for a number and "7" for
// a string.
Converted scalar_to_json(const Param* param, const ParamValueState& state) {
  if (const auto* t = std::get_if<state::Text>(&state)) {
    const std::string_view trimmed = trim_unicode_space(t->text);
    if (trimmed.empty()) return {};
    if (param && param->kind == ParamKind::Number) {
      auto number = read_number(trimmed);
      if (!number) return {std::string("must be a number.")};
      return {std::move(*number)};
    }
    return {Json(std::string(trimmed))};
  }
  if (const auto* b = std::get_if<state::Bool>(&state)) return {Json(b->on)};
  if (const auto* p = std::get_if<state::Pick>(&state)) {
    if (!p->value) return {};
    // A dropdown that declares no options accepts the picked value as it is.
    if (param && !param->options.empty() && !is_option(*param, *p->value)) {
      return {fmt::format("“{}” is not one of the choices.", *p->value)};
    }
    return {Json(*p->value)};
  }
  return {};
}

Converted to_json(const Param& param, const ParamValueState& state) {
  if (param.kind == ParamKind::List) {
    if (const auto* list = std::get_if<state::List>(&state)) {
      Json out = Json::array();
      for (const auto& item : list->items) {
        Converted c = scalar_to_json(first_field(param.fields), item);
        // The first error ends the conversion, so no partial list is returned.
        if (c.error()) return c;
        // Blank items are left out and the rest move up: "a", "", "b" is stored as ["a","b"].
        if (c.value()) out.push_back(*c.value());
      }
      if (out.empty()) return {};
      return {std::move(out)};
    }
  }
  if (param.kind == ParamKind::Table) {
    if (const auto* table = std::get_if<state::Table>(&state)) {
      Json out = Json::array();
      for (const auto& row : table->rows) {
        Json object = Json::object();
        // The shorter of the two lengths is the limit, so a row that does not match the declared
        // columns is never read past its end.
        for (std::size_t i = 0; i < param.fields.size() && i < row.size(); ++i) {
          Converted c = scalar_to_json(&param.fields[i], row[i]);
          if (c.error()) return c;
          if (c.value()) object[param.fields[i].key] = *c.value();
        }
        // A row whose cells all give nothing is dropped. A Bool cell always gives a value, so a
        // row that has one is kept even when its other cells are blank.
        if (!object.empty()) out.push_back(std::move(object));
      }
      if (out.empty()) return {};
      return {std::move(out)};
    }
  }
  // Scalar kinds end here, as does a List or Table parameter whose state is of another kind. A
  // List or Table state gives nothing in scalar_to_json.
  return scalar_to_json(&param, state);
}

}  // namespace korvel::package_plan::param_values
