/*
 * Reads parameter declarations from JSON and writes them back in a normalised form. The record
 * helper walks each object and hands every known field to a callback by its index in a name table,
 * so the tables and the callbacks must agree on order. Declarations nest: a parameter's fields are
 * parameters themselves, which makes both reading and writing recursive. The first error ends the
 * read and is passed up unchanged.
 */
#include "script/package/parameter.h"

#include <array>

#include <fmt/format.h>

#include "base/json/json_strict.h"

#include "script/package/record_reader.h"

namespace korvel::script::package {
namespace {

// In the order of ParamKind: the index is cast to the enum when reading and back when writing.
// Reordering one without the other would silently swap kinds.
constexpr std::array<std::string_view, 6> kKindNames = {"string", "bool", "number", "dropdown", "list", "table"};
// The positions are the case numbers in read_parameter's switch.
constexpr std::array<std::string_view, 8> kParamFields = {"key",  "label",   "secret",  "required",
                                                          "type", "default", "options", "fields"};
constexpr std::array<std::string_view, 2> kOptionFields = {"value", "label"};

Result<ParamKind> kind_from_name(json::JsonReader& reader, const std::string& name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<ParamKind>(i);
  }
  // The message spells the names out by hand, so a new kind has to be added here as well as to
  // kKindNames.
  return std::unexpected(reader.error(fmt::format(
      "unknown variant `{}`, expected one of `string`, `bool`, `number`, `dropdown`, `list`, `table`", name)));
}

// Accepts the kind as a plain word or as an object with that word as its one key and null as its
// value: "list" and {"list": null} both give ParamKind::List.
Result<ParamKind> read_kind(json::JsonReader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == json::JsonReader::Kind::String) {
    auto name = reader.read_string();
    if (!name) return std::unexpected(name.error());
    return kind_from_name(reader, *name);
  }
  if (*kind != json::JsonReader::Kind::Object) return std::unexpected(reader.error("expected value"));
  if (auto st = reader.begin_object("enum ParamKind"); !st) return std::unexpected(st.error());
  auto key = reader.next_key();
  if (!key) return std::unexpected(key.error());
  if (!*key) return std::unexpected(reader.error("expected value"));
  auto result = kind_from_name(reader, **key);
  if (!result) return result;
  if (auto st = reader.read_null(); !st) return std::unexpected(st.error());
  // The object has to end here; a second key is an error, not something to skip.
  auto end = reader.next_key();
  if (!end) return std::unexpected(end.error());
  if (*end) return std::unexpected(reader.error("expected value"));
  return result;
}

Result<OptionalJson> read_default(json::JsonReader& reader) {
  auto raw = reader.read_raw_value();
  if (!raw) return std::unexpected(raw.error());
  auto value = parse_json(*raw);
  // The value is parsed apart from the reader, so a failure is wrapped again through reader.error
  // to be reported like the other read errors.
  if (!value) return std::unexpected(reader.error(value.error().message()));
  // An explicit null becomes an absent default, and parameter_to_json then leaves the field out.
  if (value->is_null()) return OptionalJson{};
  return OptionalJson(std::move(*value));
}

Result<ParamOption> read_option(json::JsonReader& reader) {
  ParamOption option;
  std::vector<bool> seen;
  const record::Shape shape{"ParamOption", kOptionFields, {}, 1};
  auto st = record::read(reader, shape, seen, [&](std::size_t i) -> Status {
    if (i == 0) return record::assign(reader.read_string(), option.value);
    return record::assign(record::read_optional_text(reader), option.label);
  });
  if (!st) return std::unexpected(st.error());
  // Only "value" is demanded; an option without a label is complete.
  if (!seen[0]) return std::unexpected(record::missing_field(reader, "value"));
  return option;
}


Result<PackageParameter> read_parameter(json::JsonReader& reader) {
  PackageParameter p;
  std::vector<bool> seen;
  const record::Shape shape{"PackageParameter", kParamFields, {}, 1};
  auto st = record::read(reader, shape, seen, [&](std::size_t i) -> Status {
    switch (i) {
      case 0:
        return record::assign(reader.read_string(), p.key);
      case 1:
        return record::assign(record::read_optional_text(reader), p.label);
      case 2:
        return record::assign(reader.read_bool(), p.secret);
      case 3:
        return record::assign(reader.read_bool(), p.required);
      case 4:
        return record::assign(read_kind(reader), p.kind);
      case 5:
        return record::assign(read_default(reader), p.default_value);
      case 6:
        return record::assign(record::read_list<ParamOption>(reader, read_option), p.options);
      // Takes every index after 6, today only "fields". A name appended to kParamFields needs a
      // case of its own, or its value would be read as nested parameters.
      default:
        return record::assign(record::read_list<PackageParameter>(reader, read_parameter), p.fields);
    }
  });
  if (!st) return std::unexpected(st.error());
  // A key that is present but empty passes, since the check is for presence alone.
  if (!seen[0]) return std::unexpected(record::missing_field(reader, "key"));
  return p;
}

}  // namespace

// Indexes without a range check, so kind must be one of the declared enumerators.
std::string_view param_kind_name(ParamKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

Result<std::vector<PackageParameter>> read_parameters(json::JsonReader& reader) {
  return record::read_list<PackageParameter>(reader, read_parameter);
}

Json parameter_to_json(const PackageParameter& p) {
  Json out = Json::object();
  out["key"] = p.key;
  if (p.label) out["label"] = *p.label;
  out["secret"] = p.secret;
  out["required"] = p.required;
  out["type"] = std::string(param_kind_name(p.kind));
  if (p.default_value) out["default"] = *p.default_value;
  // An empty list is not written, so "options": [] in the input and no options at all give the
  // same output; fields below behave alike.
  if (!p.options.empty()) {
    Json options = Json::array();
    for (const auto& o : p.options) {
      Json option = Json::object();
      option["value"] = o.value;
      if (o.label) option["label"] = *o.label;
      options.push_back(std::move(option));
    }
    out["options"] = std::move(options);
  }
  if (!p.fields.empty()) {
    Json fields = Json::array();
    for (const auto& f : p.fields) fields.push_back(parameter_to_json(f));
    out["fields"] = std::move(fields);
  }
  return out;
}

}  // namespace korvel::script::package
