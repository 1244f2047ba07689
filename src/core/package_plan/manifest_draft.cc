/*
 * Turns a package manifest into an editable draft of texts and flags, applies single edits to it,
 * and turns the draft back into a validated manifest and file text. Edits are lenient: half-typed
 * or blank values stay in the draft, and checking waits until the save. A save runs in a fixed
 * order: validate the draft, read the present file, merge the keys the model does not know, then
 * write, so a draft that fails validation leaves the disk untouched. Validation takes the draft as
 * const, so its failures come back as results and the draft's error member is the caller's to
 * fill.
 */
#include "core/package_plan/manifest_draft.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/unicode_space.h"
#include "base/fs.h"
#include "base/json/json_strict.h"
#include "base/json/pretty_writer.h"
#include "core/package_plan/local_packages.h"
#include "script/package/semver.h"

namespace korvel::package_plan {
namespace {

namespace fs = std::filesystem;
using script::package::KorvelCapabilities;
using script::package::PackageManifest;
using script::package::PackageParameter;
using script::package::ParamOption;

// The position in this table is the capability index that drafts and edits use, so mapper_read
// must stay at 7 and mapper_write at 8 to agree with kMapperRead and kMapperWrite. The size comes
// from kCapabilityCount: a flag left out here would still compile and leave a null member pointer
// at the end, so the count and the table change together.
constexpr std::array<bool KorvelCapabilities::*, kCapabilityCount> kCapabilityFlags = {
    &KorvelCapabilities::automations_aliases, &KorvelCapabilities::automations_triggers,
    &KorvelCapabilities::session_send,        &KorvelCapabilities::session_send_direct,
    &KorvelCapabilities::session_echo,        &KorvelCapabilities::session_reach_others,
    &KorvelCapabilities::display_change,      &KorvelCapabilities::mapper_read,
    &KorvelCapabilities::mapper_write,        &KorvelCapabilities::widgets_create,
    &KorvelCapabilities::interop_read,        &KorvelCapabilities::interop_write,
    &KorvelCapabilities::panes_create,        &KorvelCapabilities::gmcp_send,
};

std::string trimmed(std::string_view text) { return std::string(trim_unicode_space(text)); }

// Blank text stands for an absent label. This undoes the value_or("") with which from_manifest
// fills the draft, so a manifest without a label gets none after an unedited round trip.
std::optional<std::string> label_of(std::string_view text) {
  std::string t = trimmed(text);
  return t.empty() ? std::nullopt : std::optional(std::move(t));
}

std::vector<OptionDraft> option_drafts(const std::vector<ParamOption>& options) {
  std::vector<OptionDraft> out;
  for (const auto& o : options) out.push_back({o.value, o.label.value_or("")});
  return out;
}

// The part of a dependency row that names its package.
std::string_view package_part(std::string_view text) {
  const std::size_t at = text.find('@');
  return at == std::string_view::npos ? text : text.substr(0, at);
}

// Null for an index past the end, which is how a stale index in an edit ends up doing nothing. The
// pointer holds only until the list grows or shrinks.
template <class T>
T* at(std::vector<T>& list, std::size_t i) {
  return i < list.size() ? &list[i] : nullptr;
}

template <class T>
void remove_at(std::vector<T>& list, std::size_t i) {
  if (i < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
}

// Tries int64, then uint64, then double, so whole numbers keep their exact value: "42" is stored
// as an integer, "18446744073709551615" as unsigned, "1.5" as a double. Each attempt must use up
// the whole text. For "1.5" the integer parse stops at the dot and falls through; "12abc" fails
// all three. The caller passes trimmed, non-empty text.
Result<Json> number_default(std::string_view text) {
  std::int64_t i = 0;
  if (auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), i); ec == std::errc{} && p == text.data() + text.size()) {
    return Json(i);
  }
  std::uint64_t u = 0;
  if (auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), u); ec == std::errc{} && p == text.data() + text.size()) {
    return Json(u);
  }
  double d = 0;
  // from_chars also accepts "inf" and "nan", which JSON has no number for, hence the isfinite
  // test.
  if (auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
      ec == std::errc{} && p == text.data() + text.size() && std::isfinite(d)) {
    return Json(d);
  }
  return make_error("default must be a number.");
}

// One parameter, by kind; errors unwrapped.
Result<PackageParameter> project_param(const ParamDraft& draft, const std::string& key) {
  PackageParameter p;
  p.key = key;
  p.label = label_of(draft.label);
  p.required = draft.required;
  p.kind = draft.kind;
  switch (draft.kind) {
    case ParamKind::Dropdown: {
      auto options = clean_options(draft.options);
      if (!options) return std::unexpected(options.error());
      if (options->empty()) return make_error("a dropdown needs at least one option.");
      const std::string def = trimmed(draft.default_text);
      if (!def.empty()) {
        // The default is compared with the cleaned options, exactly and with case: with options
        // "red" and "blue", " red " is accepted after trimming and "Red" is refused.
        const bool listed =
            std::any_of(options->begin(), options->end(), [&](const ParamOption& o) { return o.value == def; });
        if (!listed) return make_error("the default must be one of the options.");
        p.default_value = Json(def);
      }
      p.options = std::move(*options);
      break;
    }
    case ParamKind::Table: {
      std::set<std::string> seen;
      for (const SubParamDraft& column : draft.fields) {
        const std::string ckey = trimmed(column.key);
        // A column without a key counts as not filled in and is skipped, whatever else it holds. A
        // table made up only of such columns then fails the check after the loop.
        if (ckey.empty()) continue;
        // Keys that differ only in ASCII case count as duplicates, so "Name" and "name" collide;
        // the message shows the second one as typed.
        if (!seen.insert(ascii_lower(ckey)).second) return make_error(fmt::format("duplicate column key “{}”.", ckey));
        auto projected = project_sub_param(column, ckey, fmt::format("column “{}”", ckey));
        if (!projected) return std::unexpected(projected.error());
        p.fields.push_back(std::move(*projected));
      }
      if (p.fields.empty()) return make_error("a table needs at least one column with a key.");
      break;
    }
    case ParamKind::List: {
      // A list has one element type, taken from the first field. Further fields, perhaps left from
      // a time as a table, are ignored, and a blank key becomes "value".
      if (draft.fields.empty()) return make_error("a list needs an element type.");
      std::string ekey = trimmed(draft.fields.front().key);
      if (ekey.empty()) ekey = "value";
      auto projected = project_sub_param(draft.fields.front(), ekey, "the list element");
      if (!projected) return std::unexpected(projected.error());
      p.fields.push_back(std::move(*projected));
      break;
    }
    case ParamKind::String:
      // Unlike the other kinds, a string default is not trimmed: spaces are part of the value, and
      // a default of one space is kept. Only the empty text means no default.
      if (!draft.default_text.empty()) p.default_value = Json(draft.default_text);
      p.secret = draft.secret;
      break;
    case ParamKind::Bool: {
      const std::string def = trimmed(draft.default_text);
      if (def == "true" || def == "false") {
        p.default_value = Json(def == "true");
      } else if (!def.empty()) {
        return make_error("default must be true or false.");
      }
      break;
    }
    case ParamKind::Number: {
      const std::string def = trimmed(draft.default_text);
      if (!def.empty()) {
        auto number = number_default(def);
        if (!number) return std::unexpected(number.error());
        p.default_value = std::move(*number);
      }
      break;
    }
  }
  return p;
}

std::vector<std::string> cleaned(const std::vector<std::string>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    std::string t = trimmed(row);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// An entry names a file inside the package: never an absolute path, never
// one that climbs out with "..", which the loader would follow out of it.
bool entry_stays_inside(std::string_view entry) {
  // Both slash kinds are treated as separators on every platform, so the verdict on an entry does
  // not depend on where the manifest is edited.
  if (entry.starts_with('/') || entry.starts_with('\\')) return false;
  // A colon in second place is a drive prefix. This catches "C:main.js" as well, which has no
  // slash after the colon.
  if (entry.size() >= 2 && entry[1] == ':') return false;
  std::size_t start = 0;
  while (start <= entry.size()) {
    const std::size_t end = entry.find_first_of("/\\", start);
    const std::string_view part = entry.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Only a whole component equal to ".." is refused: "lib/../x.js" splits into "lib", ".." and
    // fails at the second, while "a..b.js" passes.
    if (part == "..") return false;
    if (end == std::string_view::npos) break;
    // After a trailing separator, start equals the size. The loop condition allows that, and
    // substr then yields an empty last part, which ends the loop.
    start = end + 1;
  }
  return true;
}

// Where `original` holds an object at the same place as `made`, the keys of
// `original` that the model does not know go after `made`'s own.
void keep_unknown(Json& made, const Json& original, std::initializer_list<std::string_view> known) {
  if (!made.is_object() || !original.is_object()) return;
  for (auto it = original.begin(); it != original.end(); ++it) {
    // A known key that `made` lacks was cleared or removed in the editor, so it must not come back
    // from the old file. Every key the model writes therefore has to be in the caller's `known`
    // list. A key already in `made` is never overwritten.
    const bool is_known = std::find(known.begin(), known.end(), it.key()) != known.end();
    if (!is_known && !made.contains(it.key())) made[it.key()] = it.value();
  }
}

// The element of `original` (an array of objects) whose `member` text
// matches, trimmed and compared as `fold` says.
const Json* match_in(const Json* original, std::string_view member, std::string_view value, bool fold) {
  if (original == nullptr || !original->is_array()) return nullptr;
  for (const Json& item : *original) {
    if (!item.is_object()) continue;
    auto found = item.find(std::string(member));
    if (found == item.end() || !found->is_string()) continue;
    const std::string text = trimmed(found->get<std::string>());
    if (fold ? ascii_lower(text) == ascii_lower(value) : text == value) return &item;
  }
  return nullptr;
}

// Pairs elements by option value and field key rather than by position, so reordering or removing
// rows in the editor does not hand one row's extra keys to another. A null original, meaning an
// element that is new in the draft, has nothing to carry over.
void keep_unknown_param(Json& made, const Json* original) {
  if (original == nullptr) return;
  const auto options = original->find("options");
  if (made.contains("options") && options != original->end()) {
    for (Json& option : made["options"]) {
      // Option values are matched with case, as clean_options tells them apart that way; keys of
      // parameters and fields are matched without it.
      if (const Json* was = match_in(&*options, "value", option["value"].get<std::string>(), false)) {
        keep_unknown(option, *was, {"value", "label"});
      }
    }
  }
  const auto fields = original->find("fields");
  if (made.contains("fields") && fields != original->end()) {
    for (Json& field : made["fields"]) {
      // Fields have the shape of parameters, so the same function handles them, their options
      // included.
      keep_unknown_param(field, match_in(&*fields, "key", field["key"].get<std::string>(), true));
    }
  }
  keep_unknown(made, *original, {"key", "label", "secret", "required", "type", "default", "options", "fields"});
}

}  // namespace

ManifestDraft ManifestDraft::from_manifest(const PackageManifest& m) {
  ManifestDraft d;
  d.version = m.version;
  d.description = m.description;
  d.entry = m.entry.value_or("");
  d.min_korvel_version = m.min_korvel_version.value_or("");
  d.hosts = m.hosts;
  d.dependencies = m.dependencies;
  d.requires_ = m.requires_;
  for (const PackageParameter& p : m.params) {
    ParamDraft pd;
    pd.key = p.key;
    pd.label = p.label.value_or("");
    pd.default_text = default_to_text(p.default_value);
    pd.options = option_drafts(p.options);
    // A field carries only key, label, options and kind, which is also all that project_sub_param
    // puts back.
    for (const PackageParameter& f : p.fields) {
      pd.fields.push_back({f.key, f.label.value_or(""), option_drafts(f.options), f.kind});
    }
    pd.required = p.required;
    pd.secret = p.secret;
    pd.kind = p.kind;
    // A list or table gets one blank field so that edits have a `sub` index 0 to address. For a
    // table this blank column is skipped again at validation.
    if ((pd.kind == ParamKind::List || pd.kind == ParamKind::Table) && pd.fields.empty()) pd.fields.emplace_back();
    d.params.push_back(std::move(pd));
  }
  d.net = m.permissions.net;
  d.read = m.permissions.read;
  d.write = m.permissions.write;
  d.env = m.permissions.env;
  // Copies flag by flag through the member pointers; manifest_from_draft runs the same loop the
  // other way.
  for (std::size_t i = 0; i < kCapabilityCount; ++i) d.capabilities[i] = m.permissions.korvel.*kCapabilityFlags[i];
  d.importable = m.importable;
  d.import_policy = m.permissions.import_policy;
  return d;
}

std::vector<std::string>& ManifestDraft::list(ListField field) {
  switch (field) {
    case ListField::Hosts: return hosts;
    case ListField::Dependencies: return dependencies;
    case ListField::Requires: return requires_;
    case ListField::Net: return net;
    case ListField::Read: return read;
    case ListField::Write: return write;
    case ListField::Env: return env;
  }
  // Reached only by a value outside the enumeration; it gives the function a result on every path.
  return hosts;
}

const std::vector<std::string>& ManifestDraft::list(ListField field) const {
  // The cast is sound because the other overload only picks a member and changes nothing, and the
  // result is handed out as const again.
  return const_cast<ManifestDraft&>(*this).list(field);
}

void apply_manifest_edit(ManifestDraft& d, const ManifestEdit& e) {
  using Op = ManifestEdit::Op;
  d.error.reset();
  // Both are looked up once, before the switch, and are null when out of range; `sub` also needs a
  // valid `param`. They point into the vectors, so a case that adds or removes parameters or
  // fields must not use the pointer to an element of that vector afterwards.
  ParamDraft* param = at(d.params, e.param);
  SubParamDraft* sub = param ? at(param->fields, e.sub) : nullptr;
  switch (e.op) {
    case Op::SetVersion: d.version = e.text; break;
    case Op::SetDescription: d.description = e.text; break;
    case Op::SetEntry: d.entry = e.text; break;
    case Op::SetMinVersion: d.min_korvel_version = e.text; break;
    case Op::SetImportable: d.importable = e.flag; break;
    case Op::SetImportPolicy: d.import_policy = e.policy; break;
    case Op::AddListRow: d.list(e.field).emplace_back(); break;
    case Op::AddListEntry: {
      auto& rows = d.list(e.field);
      const std::string_view wanted = package_part(e.text);
      const bool named = std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
        return package_part(trim_unicode_space(row)) == wanted;
      });
      if (!named) rows.push_back(e.text);
      break;
    }
    case Op::RemoveListRow: remove_at(d.list(e.field), e.index); break;
    case Op::SetListRow:
      if (auto* row = at(d.list(e.field), e.index)) *row = e.text;
      break;
    case Op::AddParam: d.params.emplace_back(); break;
    case Op::RemoveParam: remove_at(d.params, e.param); break;
    case Op::SetParamKey: if (param) param->key = e.text; break;
    case Op::SetParamLabel: if (param) param->label = e.text; break;
    case Op::SetParamKind:
      if (param) {
        // Changing the kind leaves options, fields and default text in place, so switching back
        // finds them again. Only the secret flag is dropped, as it has a meaning for strings
        // alone.
        param->kind = e.kind;
        if ((e.kind == ParamKind::List || e.kind == ParamKind::Table) && param->fields.empty()) {
          param->fields.emplace_back();
        }
        if (e.kind != ParamKind::String) param->secret = false;
      }
      break;
    case Op::SetParamRequired: if (param) param->required = e.flag; break;
    case Op::SetParamSecret: if (param) param->secret = e.flag; break;
    case Op::SetParamDefault: if (param) param->default_text = e.text; break;
    case Op::AddOption: if (param) param->options.emplace_back(); break;
    case Op::RemoveOption: if (param) remove_at(param->options, e.index); break;
    case Op::SetOptionValue:
      if (auto* o = param ? at(param->options, e.index) : nullptr) o->value = e.text;
      break;
    case Op::SetOptionLabel:
      if (auto* o = param ? at(param->options, e.index) : nullptr) o->label = e.text;
      break;
    case Op::AddSubParam: if (param) param->fields.emplace_back(); break;
    case Op::RemoveSubParam: if (param) remove_at(param->fields, e.sub); break;
    case Op::SetSubKey: if (sub) sub->key = e.text; break;
    case Op::SetSubLabel: if (sub) sub->label = e.text; break;
    case Op::SetSubKind: if (sub) sub->kind = e.kind; break;
    case Op::AddSubOption: if (sub) sub->options.emplace_back(); break;
    case Op::RemoveSubOption: if (sub) remove_at(sub->options, e.index); break;
    case Op::SetSubOptionValue:
      if (auto* o = sub ? at(sub->options, e.index) : nullptr) o->value = e.text;
      break;
    case Op::SetSubOptionLabel:
      if (auto* o = sub ? at(sub->options, e.index) : nullptr) o->label = e.text;
      break;
    case Op::SetCapability:
      // The index may come from outside the table, and the array access itself does not check it.
      if (e.index < kCapabilityCount) {
        d.capabilities[e.index] = e.flag;
        // Writing the map means reading it.
        if (e.index == kMapperWrite && e.flag) d.capabilities[kMapperRead] = true;
      }
      break;
  }
}

// For strings, numbers and booleans project_param reads this text back to the same value: 5
// becomes "5" and then 5 again, true becomes "true". The parameter's kind, not the text, decides
// between the string "5" and the number 5.
std::string default_to_text(const OptionalJson& value) {
  if (!value) return "";
  if (value->is_string()) return value->get<std::string>();
  return value->dump();
}

Result<std::vector<ParamOption>> clean_options(const std::vector<OptionDraft>& options) {
  std::vector<ParamOption> out;
  for (const OptionDraft& o : options) {
    std::string value = trimmed(o.value);
    // The value decides whether a row counts; a row with only a label is dropped without an error.
    if (value.empty()) continue;
    if (std::any_of(out.begin(), out.end(), [&](const ParamOption& kept) { return kept.value == value; })) {
      return make_error(fmt::format("duplicate option value “{}”.", value));
    }
    std::optional<std::string> label = label_of(o.label);
    // A label that repeats the value adds nothing and is left out: value "red" with label " red "
    // is stored as "red" alone. This comparison has to come before the value is moved away below.
    if (label == value) label.reset();
    out.push_back({std::move(value), std::move(label)});
  }
  return out;
}

// Used for table columns and the list element, and allows one level of nesting only. `key` is
// taken as it is, so callers trim it and check it first; `context` becomes the start of the
// message, as in "the list element can't itself be a list or table."
Result<PackageParameter> project_sub_param(const SubParamDraft& field, std::string_view key, std::string_view context) {
  if (field.kind == ParamKind::List || field.kind == ParamKind::Table) {
    return make_error(fmt::format("{} can't itself be a list or table.", context));
  }
  PackageParameter p;
  p.key = std::string(key);
  p.label = label_of(field.label);
  p.kind = field.kind;
  if (field.kind == ParamKind::Dropdown) {
    auto options = clean_options(field.options);
    if (!options) return std::unexpected(options.error());
    if (options->empty()) return make_error(fmt::format("{} is a dropdown and needs at least one option.", context));
    p.options = std::move(*options);
  }
  return p;
}

// Stops at the first failure, in the order version, entry, minimum version, parameters. The
// remaining members cannot fail: texts are trimmed and blank list rows dropped.
Result<PackageManifest> manifest_from_draft(const ManifestDraft& d) {
  PackageManifest m;
  m.version = trimmed(d.version);
  if (m.version.empty()) return make_error("Version is required (e.g. 1.0.0).");
  if (std::string entry = trimmed(d.entry); !entry.empty()) {
    if (!entry_stays_inside(entry)) {
      return make_error(fmt::format("Entry “{}” must be a file inside the package (no absolute path, no \"..\").", entry));
    }
    m.entry = std::move(entry);
  }
  if (std::string min = trimmed(d.min_korvel_version); !min.empty()) {
    // The minimum version must parse as a version, whereas the package's own version above only
    // has to be non-empty.
    if (!script::package::Version::parse(min)) {
      return make_error(fmt::format("Requires-korvel “{}” isn't a version (e.g. 0.4.0).", min));
    }
    m.min_korvel_version = std::move(min);
  }
  std::set<std::string> keys;
  for (std::size_t i = 0; i < d.params.size(); ++i) {
    const ParamDraft& draft = d.params[i];
    const std::string key = trimmed(draft.key);
    // A blank key is an error here, not a skipped row as in a table's columns. With no name to
    // show, the message counts from 1: the first parameter is #1.
    if (key.empty()) return make_error(fmt::format("Parameter #{} needs a key.", i + 1));
    auto projected = project_param(draft, key);
    if (!projected) return make_error(fmt::format("Parameter “{}”: {}", key, projected.error().message()));
    // Checked after the projection, so a repeated key with a faulty definition reports the fault
    // first. Case is ignored, as for column keys.
    if (!keys.insert(ascii_lower(key)).second) return make_error(fmt::format("Duplicate parameter key “{}”.", key));
    m.params.push_back(std::move(*projected));
  }
  for (std::size_t i = 0; i < kCapabilityCount; ++i) m.permissions.korvel.*kCapabilityFlags[i] = d.capabilities[i];
  // Needed although SetCapability sets both: a later edit can switch reading off while writing
  // stays on, and a loaded draft may hold that pair already.
  if (m.permissions.korvel.mapper_write) m.permissions.korvel.mapper_read = true;
  m.description = trimmed(d.description);
  m.hosts = cleaned(d.hosts);
  m.dependencies = cleaned(d.dependencies);
  m.requires_ = cleaned(d.requires_);
  m.permissions.net = cleaned(d.net);
  m.permissions.read = cleaned(d.read);
  m.permissions.write = cleaned(d.write);
  m.permissions.env = cleaned(d.env);
  m.permissions.import_policy = d.import_policy;
  m.importable = d.importable;
  return m;
}

Result<std::string> manifest_file_text(const PackageManifest& manifest, const Json* original) {
  Json made = script::package::manifest_to_json(manifest);
  if (original != nullptr && original->is_object()) {
    const auto params = made.find("params");
    if (params != made.end()) {
      // The file may hold its parameter list under "options" instead; "params" wins when both are
      // there. What is written always uses the name manifest_to_json gives.
      const Json* was = original->contains("params") ? &(*original)["params"]
                        : original->contains("options") ? &(*original)["options"]
                                                        : nullptr;
      for (Json& p : *params) keep_unknown_param(p, match_in(was, "key", p["key"].get<std::string>(), true));
    }
    const auto perms = made.find("permissions");
    const auto was_perms = original->find("permissions");
    if (perms != made.end() && was_perms != original->end()) {
      const auto korvel = perms->find("korvel");
      const auto was_korvel = was_perms->is_object() ? was_perms->find("korvel") : was_perms->end();
      // The type test comes first because a "permissions" that is not an object has no "korvel" to
      // look up, and then nothing is merged.
      if (korvel != perms->end() && was_perms->is_object() && was_korvel != was_perms->end()) {
        keep_unknown(*korvel, *was_korvel, {"automations", "session", "mapper", "display", "widgets", "interop",
                                            "events", "panes", "gmcp"});
      }
      keep_unknown(*perms, *was_perms, {"net", "read", "write", "env", "import", "korvel"});
    }
    // The top level comes last: params, perms and korvel are iterators into `made`, and adding
    // keys to an object may invalidate iterators into it. For the same reason korvel is merged
    // before perms. "options" is listed as known so that an old parameter list under that name is
    // not copied in beside "params".
    keep_unknown(made, *original, {"version", "description", "entry", "min_korvel_version", "dependencies",
                                   "requires", "hosts", "params", "options", "permissions", "importable"});
  }
  json::PrettyWriter out;
  json::write_tree(out, made);
  auto text = std::move(out).finish();
  if (!text) return make_error(fmt::format("Failed to serialize manifest: {}", text.error().message()));
  *text += '\n';
  return std::move(*text);
}

Result<PackageManifest> save_manifest_draft(const fs::path& server_dir, std::string_view name,
                                            const ManifestDraft& draft) {
  // Validation comes before any file access, so a faulty draft leaves the file as it was.
  auto manifest = manifest_from_draft(draft);
  if (!manifest) return std::unexpected(manifest.error());
  const fs::path path = packages_dir(server_dir) / std::string(name) / std::string(script::package::kManifestFileName);
  // The file as it is now, for the keys the editor does not hold; one that
  // no longer parses has nothing to keep.
  std::optional<Json> original;
  // The outer test is for a failed read, the inner one for a file that does not exist. With no
  // file yet, `original` stays empty and the text holds the model's keys alone.
  if (auto bytes = read_file_if_exists(path); bytes && *bytes) {
    if (auto parsed = parse_json(**bytes)) original = std::move(*parsed);
  }
  auto text = manifest_file_text(*manifest, original ? &*original : nullptr);
  if (!text) return std::unexpected(text.error());
  if (auto st = write_local_file(server_dir, name, script::package::kManifestFileName, *text); !st) {
    return make_error(fmt::format("Save failed: {}", st.error().message()));
  }
  return manifest;
}

}  // namespace korvel::package_plan
