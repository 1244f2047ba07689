/*
 * Converts a server's triggers between JSON text and a TriggerMap, and loads and saves them
 * through the shared automation_file functions. Reading fills a TriggerHelper member by member,
 * then merge() folds the single and list spellings of each pattern kind into one list. Writing
 * goes the other way: the length of a list picks its spelling, and members that hold their default
 * are left out. The reader's defaults and the writer's omissions therefore have to agree, or a
 * saved trigger would change when it is loaded again.
 */
#include "core/config/trigger_file.h"

#include <fmt/format.h>

#include "core/config/automation_file.h"
#include "base/json/json_reader.h"
#include "base/json/pretty_writer.h"

namespace korvel::config {
namespace {

constexpr automation_file::Kind kKind{"triggers", "triggers.json", "Triggers"};

// With "a" as the single text and ["b", "c"] as the list the result is ["a", "b", "c"]. Duplicates
// stay, and an empty single text still counts as present.
std::optional<std::vector<std::string>> merge_patterns(std::optional<std::string> single,
                                                       std::optional<std::vector<std::string>> list) {
  if (!single) {
    // Turns an empty list into an absent one, which upholds the rule that a present pattern list
    // has at least one element.
    if (list && list->empty()) return std::nullopt;
    return list;
  }
  std::vector<std::string> out;
  out.push_back(std::move(*single));
  if (list) {
    for (auto& p : *list) out.push_back(std::move(p));
  }
  return out;
}

Result<std::optional<std::vector<std::string>>> read_optional_list(json::JsonReader& reader) {
  auto is_null = reader.take_null();
  if (!is_null) return std::unexpected(is_null.error());
  // A success that holds no list, which the caller can tell from a read error. The null test has
  // to come before the list reader, which is called only for other values.
  if (*is_null) return std::optional<std::vector<std::string>>{};
  auto list = automation_file::read_text_list(reader);
  if (!list) return std::unexpected(list.error());
  return std::optional<std::vector<std::string>>(std::move(*list));
}

Result<TriggerHelper> read_helper(json::JsonReader& reader) {
  // The enumerators serve as indexes into the names below, so both must keep the same order:
  // kScript is 6 and "script" is the seventh name. A new member needs an entry in both and a case
  // in the switch.
  enum Field {
    kPattern, kPatterns, kRawPattern, kRawPatterns, kAntiPattern, kAntiPatterns,
    kScript, kLanguage, kEnabled, kPackage, kPrompt, kStoppedByGuard,
  };
  automation_file::Fields fields{"pattern", "patterns", "raw_pattern", "raw_patterns", "anti_pattern", "anti_patterns",
                                 "script",  "language", "enabled",     "package",      "prompt",
                                 "stopped_by_guard"};
  // Starts with the record's defaults, so a member missing from the JSON keeps its default, such
  // as true for enabled.
  TriggerHelper h;
  auto st = automation_file::read_fields(reader, "struct TriggerHelper", fields, [&](std::size_t field) -> Status {
    using automation_file::assign;
    using automation_file::read_optional_text;
    switch (field) {
      case kPattern: return assign(read_optional_text(reader), h.pattern);
      case kPatterns: return assign(read_optional_list(reader), h.patterns);
      case kRawPattern: return assign(read_optional_text(reader), h.raw_pattern);
      case kRawPatterns: return assign(read_optional_list(reader), h.raw_patterns);
      case kAntiPattern: return assign(read_optional_text(reader), h.anti_pattern);
      case kAntiPatterns: return assign(read_optional_list(reader), h.anti_patterns);
      case kScript: return assign(read_optional_text(reader), h.script);
      case kLanguage: return assign(read_script_lang(reader), h.language);
      case kEnabled: return assign(reader.read_bool(), h.enabled);
      case kPackage: return assign(read_optional_text(reader), h.package);
      case kPrompt: return assign(reader.read_bool(), h.prompt);
      case kStoppedByGuard: return assign(reader.read_bool(), h.stopped_by_guard);
    }
    // Reached for an index without a case; the value still has to be consumed so that the reader
    // stands at the next member.
    return reader.skip_value();
  });
  if (!st) return std::unexpected(st.error());
  return h;
}

Result<TriggerDefinition> read_definition(json::JsonReader& reader) {
  auto helper = read_helper(reader);
  if (!helper) return std::unexpected(helper.error());
  // merge() can be called only on an rvalue, because it moves the texts and lists out of the
  // helper and leaves it spent.
  return std::move(*helper).merge();
}

// One element as the single member, two or more as the list, none not at all.
void write_patterns(json::PrettyWriter& w, std::string_view single, std::string_view plural,
                    const std::optional<std::vector<std::string>>& list) {
  if (!list || list->empty()) return;
  // A one-element list reads back unchanged from the single spelling, since merging a lone single
  // text yields a list of one.
  if (list->size() == 1) {
    w.key(single);
    w.string(list->front());
    return;
  }
  w.key(plural);
  w.begin_array();
  for (const auto& p : *list) w.string(p);
  w.end_array();
}

}  // namespace

TriggerDefinition TriggerHelper::merge() && {
  TriggerDefinition def;
  def.patterns = merge_patterns(std::move(pattern), std::move(patterns));
  def.raw_patterns = merge_patterns(std::move(raw_pattern), std::move(raw_patterns));
  def.anti_patterns = merge_patterns(std::move(anti_pattern), std::move(anti_patterns));
  def.script = std::move(script);
  def.package = std::move(package);
  def.language = language;
  def.enabled = enabled;
  def.prompt = prompt;
  def.stopped_by_guard = stopped_by_guard;
  return def;
}

Result<TriggerMap> parse_triggers(std::string_view text) {
  return automation_file::parse_map<TriggerDefinition>(text, read_definition);
}

Result<std::string> write_triggers(const TriggerMap& triggers) {
  json::PrettyWriter w;
  w.begin_object();
  for (const auto& [name, def] : triggers) {
    w.key(name);
    w.begin_object();
    write_patterns(w, "pattern", "patterns", def.patterns);
    write_patterns(w, "raw_pattern", "raw_patterns", def.raw_patterns);
    write_patterns(w, "anti_pattern", "anti_patterns", def.anti_patterns);
    if (def.script) {
      w.key("script");
      w.string(*def.script);
    }
    if (def.package) {
      w.key("package");
      w.string(*def.package);
    }
    // From here on a member is written only when it differs from the default in TriggerHelper.
    // Changing a default there would change what existing files without that member mean.
    if (def.language != ScriptLang::Plaintext) {
      w.key("language");
      w.string(script_lang_text(def.language));
    }
    if (!def.enabled) {
      w.key("enabled");
      w.boolean(false);
    }
    if (def.prompt) {
      w.key("prompt");
      w.boolean(true);
    }
    if (def.stopped_by_guard) {
      w.key("stopped_by_guard");
      w.boolean(true);
    }
    w.end_object();
  }
  w.end_object();
  return std::move(w).finish();
}

Result<TriggerMap> load_triggers(const Home& home, std::string_view server_name) {
  return automation_file::load<TriggerMap>(home, server_name, kKind, parse_triggers);
}

Status save_triggers(const Home& home, std::string_view server_name, const TriggerMap& triggers) {
  // The result of write_triggers is passed on unopened, so a failure to produce the text is left
  // to the shared writer. The lambda tells it whether a given text parses as triggers.
  return automation_file::write(home, server_name, kKind, write_triggers(triggers),
                                [](std::string_view t) { return parse_triggers(t).has_value(); });
}

}  // namespace korvel::config
