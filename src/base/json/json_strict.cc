/*
 * Turns JSON text into a DOM, or an error, and converts DOM values to plain types, float text and
 * error wording. Both parse functions go through parse_dom, where nlohmann's SAX parser sends
 * events to DomSax and the chosen DuplicateKeys value decides what a repeated key does. DomSax
 * keeps one frame per open container. A finished value goes into the innermost frame, or becomes
 * the root when no frame is open. A handler that returns false stops the parse, and the text it
 * left in error_ becomes the error that the caller gets.
 */
#include "base/json/json_strict.h"

#include <charconv>
#include <vector>

#include "base/json/object_builder.h"

namespace korvel {
namespace {

enum class DuplicateKeys { Reject, KeepLast };

// Builds the DOM while checking nesting depth and, when asked, duplicate
// keys. The nlohmann SAX driver is itself iterative, so only this handler's
// explicit stack grows with the depth of the input. Each open container is
// built in its frame and moved into its parent when it closes; objects go
// through a builder, so a large object costs time linear in its keys.
class DomSax {
 public:
  DomSax(std::size_t max_depth, DuplicateKeys duplicates) : max_depth_(max_depth), duplicates_(duplicates) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json(Json::binary_t(std::move(v)))); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Runs before the member's value is parsed, so with Reject the text {"a":1,"a":2} stops at the
  // second "a" and its value is never read. By then the first member is already in f.object, which
  // is what contains() searches. The accepted key waits in the frame until place() uses it.
  bool key(Json::string_t& k) {
    Frame& f = stack_.back();
    if (duplicates_ == DuplicateKeys::Reject && f.object.contains(k)) {
      error_ = fmt::format("duplicate field `{}`", k);
      return false;
    }
    f.key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = json_parse_error_text(ex);
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // One open container. Only one of array and object is filled, as is_object says. The key is kept
  // per frame because a member's value may itself be a container: its own keys land in its own
  // frame, and the outer key is still here when that value closes.
  struct Frame {
    bool is_object = false;
    Json array;
    JsonObjectBuilder object;
    std::string key;
  };

  // Scalars from put() and finished containers from close() both arrive here. An empty stack means
  // that the value is the whole document.
  void place(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return;
    }
    Frame& f = stack_.back();
    if (!f.is_object) {
      f.array.push_back(std::move(v));
    } else if (duplicates_ == DuplicateKeys::KeepLast) {
      // A repeated key keeps its place and takes the later value.
      f.object.set(std::move(f.key), std::move(v));
    } else {
      f.object.append(std::move(f.key), std::move(v));  // key() refused a repeat
    }
  }
  bool put(Json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(bool is_object) {
    // Checked before the push, so max_depth containers may be open at once: with a limit of 2,
    // [[1]] parses and [[[1]]] fails at the third bracket. Scalars open no frame and pass under
    // any limit.
    if (stack_.size() >= max_depth_) {
      error_ = "recursion limit exceeded";
      return false;
    }
    Frame& f = stack_.emplace_back();
    f.is_object = is_object;
    // A default Json is null, so without this line an empty [] would end up as null in the result.
    if (!is_object) f.array = Json::array();
    return true;
  }
  bool close() {
    Frame& f = stack_.back();
    // The value has to leave the frame before pop_back() destroys it, and the pop has to come
    // before place(), so that stack_.back() is then the parent.
    Json done = f.is_object ? f.object.take() : std::move(f.array);
    stack_.pop_back();
    place(std::move(done));
    return true;
  }

  std::size_t max_depth_;
  DuplicateKeys duplicates_;
  Json root_;
  std::vector<Frame> stack_;
  std::string error_;
};

Result<Json> parse_dom(std::string_view text, std::size_t max_depth, DuplicateKeys duplicates) {
  DomSax sax(max_depth, duplicates);
  // The last argument makes the parser strict: after the value it accepts only white space up to
  // the end of the text.
  const bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (!ok) {
    return make_error(sax.error().empty() ? std::string("invalid JSON") : sax.error());
  }
  return sax.take();
}

}  // namespace

Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
  return parse_dom(text, max_depth, DuplicateKeys::Reject);
}

Result<Json> parse_json_keep_last(std::string_view text, std::size_t max_depth) {
  return parse_dom(text, max_depth, DuplicateKeys::KeepLast);
}

// Cuts through the first "] ", and only when the text starts with a bracket; other messages are
// returned unchanged.
std::string json_parse_error_text(const nlohmann::detail::exception& ex) {
  std::string_view what = ex.what();
  if (!what.empty() && what.front() == '[') {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

std::string_view json_type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "map";
    case Json::value_t::array: return "sequence";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "boolean";
    // nlohmann keeps signed and unsigned integers as separate types; both read as "integer" in
    // messages.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point";
    default: return "value";
  }
}

std::string json_unexpected(const Json& v) {
  switch (v.type()) {
    // dump_json supplies the quotes and escapes, so a value holding a quote or line break still
    // gives a readable one-line message.
    case Json::value_t::string: return fmt::format("string {}", dump_json(v));
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    // Parsed negative integers have this type and the others are unsigned; reading each through
    // its own 64-bit type prints the full range of both correctly.
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", dump_json(v));
    case Json::value_t::null: return "null";
    default: return std::string(json_type_name(v));
  }
}

Result<bool> json_bool(const Json& v) {
  if (!v.is_boolean()) return make_error(fmt::format("invalid type: {}, expected a boolean", json_unexpected(v)));
  return v.get<bool>();
}

Result<std::string> json_string(const Json& v) {
  if (!v.is_string()) return make_error(fmt::format("invalid type: {}, expected a string", json_unexpected(v)));
  return v.get<std::string>();
}

Result<float> json_float32(const Json& v) {
  // is_number() covers integers as well, so 16 is accepted and gives 16.0f.
  if (!v.is_number()) return make_error(fmt::format("invalid type: {}, expected f32", json_unexpected(v)));
  return static_cast<float>(v.get<double>());
}

// to_chars gives the shortest text that reads back as the same float, which for whole numbers may
// have no fraction: 16 comes out as "16" and gains ".0", while "0.1" and "1e+20" already contain a
// '.' or 'e' and are left alone.
std::string format_float32(float f) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  std::string s(buf, end);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // "n": nan/inf stay as they are
  return s;
}

// Going through text matters because widening 0.1f directly gives a double that prints as
// 0.10000000149011612. Here 0.1f becomes "0.1", which is read back as the double 0.1 and prints as
// 0.1.
Json json_from_float32(float f) {
  // nlohmann prints doubles shortest; the double nearest the float's shortest
  // decimal text prints as that same text.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0;
  std::from_chars(buf, end, d);
  return Json(d);
}

std::string dump_json(const Json& v, int indent) {
  // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw. The
  // false leaves non-ASCII text unescaped.
  return v.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace korvel
