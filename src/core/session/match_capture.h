#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <boost/container/small_vector.hpp>

namespace korvel::session {

// The text of one capture. It either holds its own string (a trigger's
// group) or shares an immutable text with whoever else holds it (a watch
// delivery's snapshot is the store's JSON text itself), so passing a large
// text along costs no copy. Reads as a `std::string_view`.
class CaptureText {
 public:
  CaptureText() = default;
  // Implicit by design, so that captures read naturally where they are built.
  CaptureText(std::string text) : value_(std::move(text)) {}                             // NOLINT
  CaptureText(std::string_view text) : value_(std::in_place_type<std::string>, text) {}  // NOLINT
  CaptureText(const char* text) : value_(std::in_place_type<std::string>, text) {}       // NOLINT
  // Shares `*text`; a null text reads as empty.
  explicit CaptureText(std::shared_ptr<const std::string> text) : value_(std::move(text)) {}
  // `text` lies in something immutable that `owner` keeps alive (a trigger's
  // group in the shared line it matched). A text as short as a string holds
  // in place is copied; a longer one is read where it lies, so a group that
  // spans most of a line costs no copy.
  template <class Owner>
  CaptureText(const std::shared_ptr<Owner>& owner, std::string_view text) {
    if (owner && text.size() > kInPlace) {
      value_.emplace<Slice>(owner, text);
    } else {
      value_.emplace<std::string>(text);
    }
  }

  // As constructing from `owner` and `text` would, in place: a string of
  // its own keeps its room.
  template <class Owner>
  void assign(const std::shared_ptr<Owner>& owner, std::string_view text) {
    if (owner && text.size() > kInPlace) {
      value_.emplace<Slice>(owner, text);
    } else {
      assign(text);
    }
  }
  void assign(std::string_view text) {
    if (auto* own = std::get_if<std::string>(&value_)) {
      own->assign(text);
    } else {
      value_.emplace<std::string>(text);
    }
  }
  // Empty; lets go of a shared text and what keeps it alive.
  void clear() { assign(std::string_view()); }

  std::string_view view() const {
    if (const auto* own = std::get_if<std::string>(&value_)) return *own;
    if (const auto* slice = std::get_if<Slice>(&value_)) return slice->text;
    const auto& shared = std::get<Shared>(value_);
    return shared ? std::string_view(*shared) : std::string_view();
  }
  operator std::string_view() const { return view(); }  // NOLINT: implicit by design
  // A copy, for a caller that keeps the text on its own.
  operator std::string() const { return std::string(view()); }  // NOLINT: implicit by design

  bool empty() const { return view().empty(); }
  std::size_t size() const { return view().size(); }
  // Whether the text is shared rather than its own string.
  bool is_shared() const { return !std::holds_alternative<std::string>(value_); }

  friend bool operator==(const CaptureText& a, const CaptureText& b) { return a.view() == b.view(); }
  friend bool operator==(const CaptureText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const CaptureText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const CaptureText& a, const char* b) { return a.view() == b; }

  friend std::ostream& operator<<(std::ostream& os, const CaptureText& text) { return os << text.view(); }
  // Tests print a capture's text quoted, as they print strings.
  friend void PrintTo(const CaptureText& text, std::ostream* os) { *os << '"' << text.view() << '"'; }

 private:
  using Shared = std::shared_ptr<const std::string>;
  struct Slice {
    std::shared_ptr<const void> owner;
    std::string_view text;
  };
  static constexpr std::size_t kInPlace = std::string().capacity();
  std::variant<std::string, Shared, Slice> value_;
};

// One capture group of a trigger or alias match: the text the group matched
// (empty when the group took no part) and the group's name when the pattern
// names it.
struct MatchCapture {
  CaptureText text;
  std::optional<std::string> name;

  friend bool operator==(const MatchCapture&, const MatchCapture&) = default;
};

// The captures of one firing, group 0 (the whole match) first. A watch
// delivery carries one or two captures and a trigger mostly a few: those are
// kept in the list itself, so a shared list costs one allocation.
using CaptureList = boost::container::small_vector<MatchCapture, 2>;

// Built once and shared read-only by every action queued for that firing.
using SharedCaptures = std::shared_ptr<const CaptureList>;

}  // namespace korvel::session
