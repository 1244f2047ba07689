#include "cloud/store/lenient_json.h"

#include <string>
#include <vector>

namespace korvel::store {
namespace {

// Builds the DOM with an explicit stack; the nlohmann SAX driver is itself
// iterative.
class LenientSax {
 public:
  explicit LenientSax(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json(Json::binary_t(std::move(v)))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Json::string_t& k) {
    stack_.back().key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    if (!what.empty() && what.front() == '[') {
      if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    error_ = std::string(what);
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Json* value;
    std::string key;
  };

  Json* place(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Frame& f = stack_.back();
    if (f.value->is_array()) {
      f.value->push_back(std::move(v));
      return &f.value->back();
    }
    // A repeated key keeps its place and takes the later value.
    Json& slot = (*f.value)[f.key];
    slot = std::move(v);
    return &slot;
  }
  bool put(Json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Json&& container) {
    if (stack_.size() >= max_depth_) {
      error_ = "recursion limit exceeded";
      return false;
    }
    Json* p = place(std::move(container));
    stack_.push_back(Frame{p, {}});
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::size_t max_depth_;
  Json root_;
  std::vector<Frame> stack_;
  std::string error_;
};

}  // namespace

Result<Json> parse_json_lenient(std::string_view text, std::size_t max_depth) {
  LenientSax sax(max_depth);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (!ok) return make_error(sax.error().empty() ? std::string("invalid JSON") : sax.error());
  return sax.take();
}

}  // namespace korvel::store
