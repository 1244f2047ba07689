#pragma once

// The manifest editor's model: an editable copy of an own package's
// manifest in which every field is text, a list of texts or a flag; the one
// edit type every control sends; and the save, which validates the draft and
// writes korvel.package.json without losing what the editor does not show
// (keys of the file it does not know, nested ones included).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "base/json/optional_json.h"
#include "script/package/manifest.h"

namespace korvel::package_plan {

using script::package::ImportPolicy;
using script::package::ParamKind;

struct OptionDraft {
  std::string value{};
  std::string label{};
  friend bool operator==(const OptionDraft&, const OptionDraft&) = default;
};

struct SubParamDraft {
  std::string key{};
  std::string label{};
  std::vector<OptionDraft> options{};
  ParamKind kind = ParamKind::String;
  friend bool operator==(const SubParamDraft&, const SubParamDraft&) = default;
};

struct ParamDraft {
  std::string key{};
  std::string label{};
  std::string default_text{};
  std::vector<OptionDraft> options{};
  std::vector<SubParamDraft> fields{};
  bool required = false;
  bool secret = false;
  ParamKind kind = ParamKind::String;
  friend bool operator==(const ParamDraft&, const ParamDraft&) = default;
};

// The text lists an edit can address, in this order.
enum class ListField : std::uint8_t { Hosts, Dependencies, Requires, Net, Read, Write, Env };

// The capability flags in the order of KorvelCapabilities: automations
// aliases and triggers, session send, send-direct, echo and reach-others,
// display change, mapper read and write, widgets create, interop read and
// write, panes create, gmcp send.
inline constexpr std::size_t kCapabilityCount = 14;
inline constexpr std::size_t kMapperRead = 7;
inline constexpr std::size_t kMapperWrite = 8;

struct ManifestDraft {
  std::string version{};
  std::string description{};
  std::string entry{};
  std::string min_korvel_version{};
  std::vector<std::string> hosts{};
  std::vector<std::string> dependencies{};
  std::vector<std::string> requires_{};
  std::vector<ParamDraft> params{};
  std::vector<std::string> net{};
  std::vector<std::string> read{};
  std::vector<std::string> write{};
  std::vector<std::string> env{};
  std::optional<std::string> error{};  // the last validation or save error
  std::array<bool, kCapabilityCount> capabilities{};
  bool importable = true;
  ImportPolicy import_policy = ImportPolicy::None;

  // Copies only; never fails.
  static ManifestDraft from_manifest(const script::package::PackageManifest& manifest);

  std::vector<std::string>& list(ListField field);
  const std::vector<std::string>& list(ListField field) const;

  friend bool operator==(const ManifestDraft&, const ManifestDraft&) = default;
};

// One change of the draft. Indices count from 0: `param` into the
// parameters, `sub` into that parameter's fields, `index` into the
// addressed option list or text list. An index out of range makes the edit
// do nothing.
struct ManifestEdit {
  enum class Op : std::uint8_t {
    SetVersion, SetDescription, SetEntry, SetMinVersion, SetImportable, SetImportPolicy,
    AddListRow, AddListEntry, RemoveListRow, SetListRow,
    AddParam, RemoveParam, SetParamKey, SetParamLabel, SetParamKind, SetParamRequired, SetParamSecret,
    SetParamDefault, AddOption, RemoveOption, SetOptionValue, SetOptionLabel,
    AddSubParam, RemoveSubParam, SetSubKey, SetSubLabel, SetSubKind,
    AddSubOption, RemoveSubOption, SetSubOptionValue, SetSubOptionLabel,
    SetCapability,
  };
  Op op = Op::SetVersion;
  std::string text{};
  bool flag = false;
  ListField field = ListField::Hosts;
  std::size_t param = 0;
  std::size_t sub = 0;
  std::size_t index = 0;  // option, row or capability
  ParamKind kind = ParamKind::String;
  ImportPolicy policy = ImportPolicy::None;

  friend bool operator==(const ManifestEdit&, const ManifestEdit&) = default;
};

// Clears the draft's error, then applies the edit.
void apply_manifest_edit(ManifestDraft& draft, const ManifestEdit& edit);

// No value: ""; a JSON string: its text; anything else: compact JSON.
std::string default_to_text(const OptionalJson& value);
// Trimmed, blanks skipped; error "duplicate option value “<v>”.".
[[nodiscard]] Result<std::vector<script::package::ParamOption>> clean_options(const std::vector<OptionDraft>& options);
[[nodiscard]] Result<script::package::PackageParameter> project_sub_param(const SubParamDraft& field,
                                                                          std::string_view key,
                                                                          std::string_view context);

// The manifest the draft stands for, or the first validation failure's
// message for the editor's error line.
[[nodiscard]] Result<script::package::PackageManifest> manifest_from_draft(const ManifestDraft& draft);

// The file text to save: pretty-printed, two-space indentation, one
// trailing newline, the model's keys in their order, then the keys of
// `original` (the file as it was) that the model does not hold, at each
// level (the top, permissions, capability groups, each parameter, field and
// option), in their order there.
[[nodiscard]] Result<std::string> manifest_file_text(const script::package::PackageManifest& manifest,
                                                     const Json* original);

// Validates, writes korvel.package.json of <server>/packages/<name> and
// returns the manifest written. Errors are the editor's line: a validation
// message, "Failed to serialize manifest: <m>", "Save failed: <m>".
[[nodiscard]] Result<script::package::PackageManifest> save_manifest_draft(const std::filesystem::path& server_dir,
                                                                           std::string_view name,
                                                                           const ManifestDraft& draft);

}  // namespace korvel::package_plan
