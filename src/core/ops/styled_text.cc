/*
 * Converts between V8 values and the styled-line types in both directions. Property and element
 * reads sit under a TryCatch, so a throwing getter comes back as a std::unexpected value instead
 * of a pending exception. A splice takes two steps: read_styled_runs copies the script's objects
 * into plain StyledRunWire values, then splice_runs checks them, registers the callbacks and
 * builds the pieces. A packed echo is validated, registered through link_context and built in one
 * call. The functions use the isolate's current context and create local handles, so callers need
 * an entered context and an open handle scope.
 */
#include "core/ops/styled_text.h"

#include <cmath>

#include <fmt/format.h>

#include "core/lines/color_names.h"
#include "core/lines/packed_styled.h"
#include "core/ops/op_args.h"
#include "core/ops/link_callbacks.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::ops {
namespace {

using lines::StyleColor;

// Each of these two texts covers several failures of its field: a throwing getter, a wrong type
// and an out-of-range number all read the same to the script.
constexpr std::string_view kColorWireMismatch = "data did not match any variant of untagged enum ColorWire";
constexpr std::string_view kLinkWireMismatch = "data did not match any variant of untagged enum LinkWire";

// A property read that may run script (getters, proxies): nothing when it
// throws, the exception caught.
std::optional<v8::Local<v8::Value>> read(v8::Isolate* isolate, v8::Local<v8::Object> object, std::string_view key) {
  // Leaving this scope clears the caught exception, so later reads start clean. A property that
  // does not exist is no failure: it yields undefined, and callers must test for that separately.
  v8::TryCatch caught(isolate);
  v8::Local<v8::Value> value;
  if (!object->Get(isolate->GetCurrentContext(), script::js_runtime::v8_text_or_empty(isolate, key)).ToLocal(&value)) {
    return std::nullopt;
  }
  return value;
}

// Null and undefined count alike, so a script may pass null to leave a colour or link unset.
bool absent(v8::Local<v8::Value> value) { return value->IsUndefined() || value->IsNull(); }

// A plain option's colour component: clamped to 0..255, fraction dropped,
// NaN as 0.
std::uint8_t component(v8::Local<v8::Value> number) {
  const double v = number.As<v8::Number>()->Value();
  // Both bounds are handled before the cast, because converting a double outside the target's
  // range is undefined in C++. So 300 gives 255, 12.9 gives 12 and -5 gives 0.
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(v);
}

// A data property of a new object: no setter a script put on a prototype
// runs, and a failure (a terminating script) leaves the property out rather
// than ending the program.
void set(v8::Isolate* isolate, v8::Local<v8::Object> object, std::string_view key, v8::Local<v8::Value> value) {
  object->CreateDataProperty(isolate->GetCurrentContext(), script::js_runtime::v8_text_or_empty(isolate, key), value).FromMaybe(false);
}

// A splice colour component: an integer 0..255, else not this variant.
std::optional<std::uint8_t> wire_component(v8::Local<v8::Value> value) {
  if (!value->IsNumber()) return std::nullopt;
  const double v = value.As<v8::Number>()->Value();
  // Written as a negated range test so that NaN, which fails every comparison, is refused too. 255
  // passes; 256, -1 and 1.5 do not, where component() would clamp or truncate them.
  if (!(v >= 0 && v <= 255) || std::trunc(v) != v) return std::nullopt;
  return static_cast<std::uint8_t>(v);
}

// Tries the shapes in a fixed order: string, { r, g, b }, then { color, bold }. A string is
// accepted here whatever it says; wire_to_color looks the name up later. The inner nullopt means
// no colour was given, while the unexpected string means the value fits no shape.
std::expected<std::optional<StyledRunWire::ColorWire>, std::string> read_color_wire(v8::Isolate* isolate,
                                                                                    v8::Local<v8::Value> value) {
  if (absent(value)) return std::nullopt;
  if (value->IsString()) return StyledRunWire::ColorWire{utf8(isolate, value.As<v8::String>())};
  if (value->IsObject()) {
    auto object = value.As<v8::Object>();
    auto r = read(isolate, object, "r");
    auto g = read(isolate, object, "g");
    auto b = read(isolate, object, "b");
    if (r && g && b) {
      auto rr = wire_component(*r), gg = wire_component(*g), bb = wire_component(*b);
      if (rr && gg && bb) return StyledRunWire::ColorWire{StyledRunWire::Rgb{*rr, *gg, *bb}};
    }
    // Reached also when r, g and b exist but one is unusable: { r: 256, g: 0, b: 0 } falls through
    // to here, finds no colour string and ends in the mismatch error. Unlike in
    // parse_color_from_js, bold must be a real boolean.
    auto color = read(isolate, object, "color");
    auto bold = read(isolate, object, "bold");
    if (color && bold && (*color)->IsString() && (*bold)->IsBoolean()) {
      return StyledRunWire::ColorWire{
          StyledRunWire::Ansi{utf8(isolate, color->As<v8::String>()), (*bold)->IsTrue()}};
    }
  }
  return std::unexpected(std::string(kColorWireMismatch));
}

std::expected<std::optional<StyledRunWire::LinkWire>, std::string> read_link_wire(v8::Isolate* isolate,
                                                                                  v8::Local<v8::Value> value) {
  if (absent(value)) return std::nullopt;
  if (value->IsObject()) {
    auto object = value.As<v8::Object>();
    // Tested first, so an object with both a string `send` and a numeric `cb` becomes a Send. A
    // `send` of another type falls through to `cb`.
    if (auto send = read(isolate, object, "send"); send && (*send)->IsString()) {
      return StyledRunWire::LinkWire{StyledRunWire::Send{utf8(isolate, send->As<v8::String>())}};
    }
    if (auto cb = read(isolate, object, "cb"); cb && (*cb)->IsNumber()) {
      const double v = cb->As<v8::Number>()->Value();
      // The limit is the largest uint32, which keeps the cast exact; 2.5, -1 and NaN end in the
      // mismatch error. Whether the index fits the callbacks array is checked in splice_runs,
      // where that array is at hand.
      if (v >= 0 && v <= 4294967295.0 && std::trunc(v) == v) {
        return StyledRunWire::LinkWire{StyledRunWire::Callback{static_cast<std::uint32_t>(v)}};
      }
    }
  }
  return std::unexpected(std::string(kLinkWireMismatch));
}

OpError invalid(std::string_view text) { return OpError::styled_text(text); }

}  // namespace

// The lenient reader: { r: 300, g: 12.9, b: -5 } becomes rgb(255, 12, 0), where read_color_wire
// would refuse it. The three channels must all be numbers, otherwise the object is tried as {
// color, bold }.
std::expected<StyleColor, std::string> parse_color_from_js(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (value->IsString()) {
    const std::string name = utf8(isolate, value.As<v8::String>());
    if (auto color = lines::color_by_name(name)) return *color;
    return std::unexpected(fmt::format("Unknown color: {}", name));
  }
  if (!value->IsObject()) return std::unexpected(std::string("Color must be a string or object"));
  auto object = value.As<v8::Object>();
  auto r = read(isolate, object, "r");
  auto g = read(isolate, object, "g");
  auto b = read(isolate, object, "b");
  if (r && g && b && (*r)->IsNumber() && (*g)->IsNumber() && (*b)->IsNumber()) {
    return StyleColor::rgb(component(*r), component(*g), component(*b));
  }
  auto color = read(isolate, object, "color");
  // Only a throwing getter ends here. A missing `color` reads as undefined and goes on to the name
  // lookup as the text "undefined".
  if (!color) return std::unexpected(std::string("Invalid color object"));
  auto bold = read(isolate, object, "bold");
  // Uses script truthiness, so 1 or "yes" counts as bold; a missing or throwing `bold` counts as
  // false.
  const bool bright = bold && (*bold)->BooleanValue(isolate);
  std::string name;
  {
    // ToString may run the script's own toString or throw, as it does for a Symbol. The exception
    // is dropped and the name stays empty for the lookup below.
    v8::TryCatch caught(isolate);
    v8::Local<v8::String> text;
    if ((*color)->ToString(isolate->GetCurrentContext()).ToLocal(&text)) name = utf8(isolate, text);
  }
  if (auto index = lines::ansi_color_by_name(name)) return StyleColor::ansi(*index, bright);
  return std::unexpected(fmt::format("Unknown ANSI color: {}", name));
}

// The object shapes use the same keys that parse_color_from_js reads, with `bold` carrying the
// bright flag.
v8::Local<v8::Value> color_to_js(v8::Isolate* isolate, StyleColor color) {
  switch (color.kind()) {
    case StyleColor::Kind::Ansi: {
      auto out = v8::Object::New(isolate);
      set(isolate, out, "color", script::js_runtime::v8_text_or_empty(isolate, lines::ansi_color_name(color.ansi_index())));
      set(isolate, out, "bold", v8::Boolean::New(isolate, color.bright()));
      return out;
    }
    case StyleColor::Kind::Rgb: {
      auto out = v8::Object::New(isolate);
      set(isolate, out, "r", v8::Integer::NewFromUnsigned(isolate, color.red()));
      set(isolate, out, "g", v8::Integer::NewFromUnsigned(isolate, color.green()));
      set(isolate, out, "b", v8::Integer::NewFromUnsigned(isolate, color.blue()));
      return out;
    }
    case StyleColor::Kind::RoleEcho: return script::js_runtime::v8_text(isolate, "echo");
    case StyleColor::Kind::RoleOutput: return script::js_runtime::v8_text(isolate, "output");
    case StyleColor::Kind::RoleWarn: return script::js_runtime::v8_text(isolate, "warn");
    case StyleColor::Kind::DefaultForeground:
    case StyleColor::Kind::DefaultBackground: break;
  }
  // Both default kinds leave the switch and share this word, so a script can tell them apart only
  // by whether it read `fg` or `bg`.
  return script::js_runtime::v8_text(isolate, "default");
}

v8::Local<v8::Array> spans_to_js(v8::Isolate* isolate, const lines::StyledLine& line) {
  std::vector<v8::Local<v8::Value>> records;
  records.reserve(line.spans.size());
  // Script offsets are made from uint32 values, so a larger size_t is capped at 4294967295 rather
  // than wrapping round to a small number.
  auto offset = [&](std::size_t v) {
    return v8::Integer::NewFromUnsigned(isolate, static_cast<std::uint32_t>(std::min<std::size_t>(v, 4294967295u)));
  };
  for (const lines::VtSpan& run : line.spans) {
    auto record = v8::Object::New(isolate);
    set(isolate, record, "begin", offset(run.start));
    set(isolate, record, "end", offset(run.end));
    set(isolate, record, "fg", color_to_js(isolate, run.style.fg));
    set(isolate, record, "bg", color_to_js(isolate, run.style.bg));
    records.push_back(record);
  }
  return v8::Array::New(isolate, records.data(), records.size());
}

// Stops at the first bad run and returns its message, discarding the runs read so far. On success
// the result holds no V8 handles, so nothing a script does afterwards to its objects can alter it.
std::expected<std::vector<StyledRunWire>, std::string> read_styled_runs(v8::Isolate* isolate,
                                                                        v8::Local<v8::Value> value) {
  if (!value->IsArray()) return std::unexpected(std::string("invalid type: expected a sequence"));
  auto array = value.As<v8::Array>();
  auto context = isolate->GetCurrentContext();
  std::vector<StyledRunWire> runs;
  runs.reserve(array->Length());
  // The length is read afresh on each pass because getters run inside the loop and may resize the
  // array. A hole reads as undefined and fails the object test below.
  for (std::uint32_t i = 0; i < array->Length(); ++i) {
    v8::Local<v8::Value> element;
    {
      v8::TryCatch caught(isolate);
      if (!array->Get(context, i).ToLocal(&element)) return std::unexpected(std::string("invalid element"));
    }
    if (!element->IsObject()) return std::unexpected(std::string("invalid type: expected struct StyledRunWire"));
    auto object = element.As<v8::Object>();
    StyledRunWire run;
    auto text = read(isolate, object, "text");
    // A throwing getter is reported as a missing field too, whereas null passes this test and gets
    // the type error on the next line.
    if (!text || (*text)->IsUndefined()) return std::unexpected(std::string("missing field `text`"));
    if (!(*text)->IsString()) return std::unexpected(std::string("invalid type: expected a string"));
    run.text = utf8(isolate, text->As<v8::String>());
    // Fills both colour sides by the same steps, fg before bg; an absent side leaves its slot
    // empty.
    for (auto [key, slot] : {std::pair{"fg", &run.fg}, std::pair{"bg", &run.bg}}) {
      auto side = read(isolate, object, key);
      if (!side) return std::unexpected(std::string(kColorWireMismatch));
      auto wire = read_color_wire(isolate, *side);
      if (!wire) return std::unexpected(wire.error());
      *slot = std::move(*wire);
    }
    auto link = read(isolate, object, "link");
    if (!link) return std::unexpected(std::string(kLinkWireMismatch));
    auto wire = read_link_wire(isolate, *link);
    if (!wire) return std::unexpected(wire.error());
    run.link = std::move(*wire);
    runs.push_back(std::move(run));
  }
  return runs;
}

// Rgb cannot fail, since its channels were range-checked on reading; the two named forms fail when
// the lookup finds nothing. It is not told which side the colour is for, so splice_runs adjusts a
// default background itself.
std::expected<StyleColor, std::string> wire_to_color(const StyledRunWire::ColorWire& wire) {
  if (const auto* rgb = std::get_if<StyledRunWire::Rgb>(&wire)) return StyleColor::rgb(rgb->r, rgb->g, rgb->b);
  if (const auto* ansi = std::get_if<StyledRunWire::Ansi>(&wire)) {
    if (auto index = lines::ansi_color_by_name(ansi->color)) return StyleColor::ansi(*index, ansi->bold);
    return std::unexpected(fmt::format("unknown ANSI color \"{}\"", ansi->color));
  }
  const auto& name = std::get<std::string>(wire);
  if (auto color = lines::color_by_name(name)) return *color;
  return std::unexpected(fmt::format("unknown color \"{}\"", name));
}

// Ids are pushed in array order, so ids[i] belongs to callbacks[i]; callback links rely on that to
// find their handler by index.
std::expected<LinkContext, OpError> link_context(KorvelOpState& state, v8::Isolate* isolate,
                                                           v8::Local<v8::Array> callbacks) {
  LinkCallbacks& table = link_callbacks(isolate);
  auto context = isolate->GetCurrentContext();
  LinkContext out{{}, state.link_token, state.session_id};
  out.ids.reserve(callbacks->Length());
  for (std::uint32_t i = 0; i < callbacks->Length(); ++i) {
    v8::Local<v8::Value> element;
    v8::TryCatch caught(isolate);
    if (!callbacks->Get(context, i).ToLocal(&element) || !element->IsFunction()) {
      return std::unexpected(invalid("link callback must be a function"));
    }
    out.ids.push_back(table.add(isolate, element.As<v8::Function>()));
  }
  return out;
}

std::expected<lines::SharedSpliceRuns, OpError> splice_runs(KorvelOpState& state, v8::Isolate* isolate,
                                                            const std::vector<StyledRunWire>& runs,
                                                            v8::Local<v8::Array> callbacks) {
  const std::uint32_t callback_count = callbacks->Length();
  // This pass only checks and changes nothing, so a bad last run leaves no handlers registered for
  // the earlier ones. The build pass below dereferences wire_to_color without a test because every
  // colour has already resolved here.
  for (const StyledRunWire& run : runs) {
    if (run.text.find('\n') != std::string::npos) return std::unexpected(invalid("styled run may not contain a newline"));
    for (const auto* side : {&run.fg, &run.bg}) {
      if (!*side) continue;
      if (auto color = wire_to_color(**side); !color) return std::unexpected(invalid(color.error()));
    }
    // Null for a run with no link or a Send link, which skips the range test. With two callbacks,
    // indexes 0 and 1 pass and 2 is refused; with an empty array every callback link is refused.
    if (const auto* cb = run.link ? std::get_if<StyledRunWire::Callback>(&*run.link) : nullptr;
        cb != nullptr && cb->index >= callback_count) {
      return std::unexpected(invalid("link callback index out of range"));
    }
  }
  auto links = link_context(state, isolate, callbacks);
  if (!links) return std::unexpected(links.error());

  auto pieces = std::make_shared<std::vector<lines::SpliceRun>>();
  pieces->reserve(runs.size());
  for (const StyledRunWire& run : runs) {
    lines::SpliceRun piece;
    // Control characters are stripped from the piece only; the caller's runs are const and keep
    // their text.
    piece.text = lines::has_script_control_chars(run.text) ? lines::without_script_controls(run.text) : run.text;
    if (run.fg) piece.fg = *wire_to_color(*run.fg);
    if (run.bg) {
      StyleColor bg = *wire_to_color(*run.bg);
      // A default background is the terminal's own, not the foreground's colour.
      if (bg.kind() == StyleColor::Kind::DefaultForeground) bg = StyleColor::default_background();
      piece.bg = bg;
    }
    if (run.link) {
      if (const auto* send = std::get_if<StyledRunWire::Send>(&*run.link)) {
        piece.link = lines::LinkAction::send(send->command);
      } else {
        const auto index = std::get<StyledRunWire::Callback>(*run.link).index;
        piece.link = lines::LinkAction{lines::LinkAction::Callback{links->session, links->ids[index], links->isolate_token}};
      }
    }
    pieces->push_back(std::move(piece));
  }
  return lines::SharedSpliceRuns(std::move(pieces));
}

std::expected<std::vector<lines::SharedStyledLine>, OpError> decode_styled_echo(
    KorvelOpState& state, v8::Isolate* isolate, std::string_view text, std::span<const std::uint32_t> records,
    v8::Local<v8::Array> callbacks) {
  // Runs before link_context so that a malformed payload registers no handlers. The callback count
  // is passed in so the records can be checked against it.
  if (auto valid = lines::packed_validate(text, records, callbacks->Length()); !valid) {
    return std::unexpected(invalid(valid.error().text));
  }
  auto links = link_context(state, isolate, callbacks);
  if (!links) return std::unexpected(links.error());
  auto built = lines::packed_echo_lines(text, records, {links->ids, links->isolate_token, links->session});
  if (!built) return std::unexpected(invalid(built.error().text));
  // The value is moved out on its own because the builder's error type differs from this
  // function's OpError.
  return std::move(*built);
}

std::expected<std::vector<std::string>, std::string> v8_array_to_vec_str(v8::Isolate* isolate,
                                                                         v8::Local<v8::Array> array) {
  auto context = isolate->GetCurrentContext();
  std::vector<std::string> out;
  out.reserve(array->Length());
  for (std::uint32_t i = 0; i < array->Length(); ++i) {
    v8::TryCatch caught(isolate);
    v8::Local<v8::Value> element;
    if (!array->Get(context, i).ToLocal(&element)) return std::unexpected(fmt::format("Unable to get element {} from array", i));
    v8::Local<v8::String> text;
    // An element that cannot be turned into text, such as a Symbol, becomes an empty string, so
    // positions still match the script's array. Only a failing element read ends the call.
    out.push_back(element->ToString(context).ToLocal(&text) ? utf8(isolate, text) : std::string());
  }
  return out;
}

}  // namespace korvel::ops
