#pragma once

// The parameters a package declares for the user to fill in (the manifest's
// "params"). A declaration holds no value: values live in the params file and
// the credential store.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "base/json/json_reader.h"
#include "base/json/optional_json.h"

namespace korvel::script::package {

enum class ParamKind { String, Bool, Number, Dropdown, List, Table };

std::string_view param_kind_name(ParamKind kind);

struct ParamOption {
  std::string value;
  std::optional<std::string> label;

  friend bool operator==(const ParamOption&, const ParamOption&) = default;
};

struct PackageParameter {
  std::string key;
  std::optional<std::string> label;
  bool secret = false;  // takes effect on kind String only
  bool required = false;
  ParamKind kind = ParamKind::String;
  OptionalJson default_value;  // any JSON value, as written; null counts as absent
  std::vector<ParamOption> options;
  std::vector<PackageParameter> fields;  // list elements or table columns

  friend bool operator==(const PackageParameter&, const PackageParameter&) = default;
};

// Reads the "params" array.
[[nodiscard]] Result<std::vector<PackageParameter>> read_parameters(json::JsonReader& reader);
// One declaration, normalised: "secret", "required" and "type" always;
// label, default, options and fields only when present.
Json parameter_to_json(const PackageParameter& param);

}  // namespace korvel::script::package
