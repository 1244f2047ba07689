/*
 * Turns a captured JavaScript exception into the text shown to the user and into a place in their
 * scripts. make_js_error stores the exception as the detail of an Error; format_script_error and
 * script_error_place later look that detail up again and work from its frames. Both pass frames
 * through is_kept and names through short_form, so the heading, the frame lines and the reported
 * place agree. The functions share no mutable state.
 */
#include "script/js_runtime/script_error.h"

#include <array>
#include <memory>
#include <string_view>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

namespace korvel::script::js_runtime {
namespace {

constexpr std::array<std::string_view, 4> kInternalPrefixes = {"ext:", "node:", "core:", "checkin:"};
constexpr std::size_t kMaxFrameLines = 8;

// A name that ends in a separator comes back whole, so a non-empty name never shortens to nothing.
std::string_view after_last_separator(std::string_view text) {
  const auto cut = text.find_last_of("/\\");
  const auto rest = cut == std::string_view::npos ? text : text.substr(cut + 1);
  return rest.empty() ? text : rest;
}

// A canonical package module URL, "korvel-pkg:///<owner>/<name>/<version>/<subpath>".
struct CanonicalPackageUrl {
  std::string name;
  std::string version;
  std::string subpath;
};

std::optional<CanonicalPackageUrl> parse_canonical_package_url(std::string_view text) {
  auto url = boost::urls::parse_uri(text);
  if (!url || url->scheme() != "korvel-pkg" || (url->has_authority() && !url->encoded_host().empty())) {
    return std::nullopt;
  }
  std::vector<std::string> segments;
  for (auto segment : url->segments()) segments.emplace_back(segment);
  if (segments.size() < 4) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    if (segments[i].empty()) return std::nullopt;
  }
  CanonicalPackageUrl out{segments[1], segments[2], {}};
  for (std::size_t i = 3; i < segments.size(); ++i) {
    if (i > 3) out.subpath += '/';
    out.subpath += segments[i];
  }
  // A URL ending right after the version's slash has an empty fourth segment, so it passes the
  // count above and is turned away here.
  if (out.subpath.empty()) return std::nullopt;
  return out;
}

std::string short_form(std::string_view file_name) {
  // Going through the parsed URL gives a percent-decoded name without query or fragment, which
  // cutting the raw text would leave in.
  if (auto canonical = parse_canonical_package_url(file_name)) {
    return std::string(after_last_separator(canonical->subpath));
  }
  return std::string(after_last_separator(file_name));
}

// Callers dereference file_name without a check once this returns true.
bool is_kept(const JsStackFrame& frame) {
  if (!frame.file_name || frame.file_name->empty()) return false;
  for (auto prefix : kInternalPrefixes) {
    if (frame.file_name->starts_with(prefix)) return false;
  }
  return true;
}

// The prefix must not be empty, or the loop would never end.
std::string_view strip_repeated(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

std::string format_exception(const JsException& e) {
  const std::string name = e.name && !e.name->empty() ? *e.name : "Error";
  std::string text;
  if (e.message && !e.message->empty()) {
    text = *e.message;
  } else {
    // The order follows V8's text: with name "TypeError", "Uncaught (in promise) TypeError: x"
    // loses its markers from the outside in, then the name, leaving "x". The heading already shows
    // the name.
    std::string_view rest = strip_repeated(e.exception_message, "Uncaught ");
    rest = strip_repeated(rest, "(in promise) ");
    const std::string prefix = name + ": ";
    if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
    text = std::string(rest);
  }
  const bool uncaught = e.exception_message.find("Uncaught") != std::string::npos;

  // Points into e.frames, which stays unchanged for the whole call.
  std::vector<const JsStackFrame*> kept;
  for (const auto& frame : e.frames) {
    if (is_kept(frame)) kept.push_back(&frame);
  }

  std::string source = "A script";
  if (!kept.empty()) {
    const auto& file = *kept.front()->file_name;
    if (auto canonical = parse_canonical_package_url(file)) {
      source = fmt::format("{}@{}", canonical->name, canonical->version);
    } else {
      source = short_form(file);
    }
  }

  std::string out = uncaught ? fmt::format("{} \u2014 uncaught {}:", source, name)
                             : fmt::format("{} \u2014 {}:", source, name);
  out += "\n  ";
  out += text;
  // The cap counts kept frames only, so internal ones do not use up lines.
  for (std::size_t i = 0; i < kept.size() && i < kMaxFrameLines; ++i) {
    const auto& frame = *kept[i];
    const auto file = short_form(*frame.file_name);
    const bool has_line = frame.line && *frame.line > 0;
    const bool has_column = frame.column && *frame.column > 0;
    if (has_line && has_column) {
      out += fmt::format("\n  at {}:{}:{}", file, *frame.line, *frame.column);
    } else if (has_line) {
      out += fmt::format("\n  at {}:{}", file, *frame.line);
    } else {
      out += fmt::format("\n  at {}", file);
    }
  }
  // When every frame was filtered out, the first one is still shown, under its full name, so that
  // the text names some place.
  if (kept.empty() && !e.frames.empty()) {
    const auto& first = e.frames.front();
    if (first.file_name && !first.file_name->empty()) {
      out += fmt::format("\n  at {}:{}", *first.file_name, first.line.value_or(0));
    }
  }
  return out;
}

}  // namespace

Error make_js_error(JsException exception) {
  // Copied before the exception is moved into the detail below.
  std::string display = exception.exception_message;
  if (display.empty()) {
    display = fmt::format("{}: {}", exception.name.value_or("Error"), exception.message.value_or(""));
  }
  return Error(std::move(display)).with_detail(std::make_shared<const JsException>(std::move(exception)));
}

std::optional<ScriptPlace> script_error_place(const Error& error) {
  const auto* exception = error.find_detail<JsException>();
  if (exception == nullptr) return std::nullopt;
  for (const auto& frame : exception->frames) {
    if (!is_kept(frame)) continue;
    ScriptPlace place;
    place.file = short_form(*frame.file_name);
    place.where = place.file;
    if (frame.line && *frame.line > 0) {
      place.where += fmt::format(":{}", *frame.line);
      if (frame.column && *frame.column > 0) place.where += fmt::format(":{}", *frame.column);
    }
    if (auto canonical = parse_canonical_package_url(*frame.file_name)) {
      place.package = true;
      place.file = fmt::format("{}@{}", canonical->name, canonical->version);
    }
    return place;
  }
  return std::nullopt;
}

std::string format_script_error(const Error& error) {
  if (const auto* exception = error.find_detail<JsException>()) return format_exception(*exception);
  return error.full();
}

}  // namespace korvel::script::js_runtime
