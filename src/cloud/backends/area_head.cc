/*
 * Reads the area record at the head of a file by feeding it byte by byte to a small scanner. The
 * scanner keeps the text of the members that belong to the area and passes over the document's
 * own, and object_of joins the kept texts into one JSON object for the real parser. The scanner
 * only follows strings and nesting; whether the values are valid is left to that parser.
 */
#include "cloud/backends/area_head.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/fs.h"
#include "cloud/map/map_json.h"

namespace korvel::backends {

namespace {

using cloud::api::CloudError;

// Walks the top-level object a character at a time, keeping the text of the
// area's members.
class HeadScanner {
 public:
  // Rooms is reported just after the colon of the "rooms" key, before any of its value; End at the
  // brace closing the top-level object.
  enum class Step : std::uint8_t { More, Rooms, End, Bad };

  // For {"id": "a", "labels": [1], "rooms": the kept list is just "id":"a" when Rooms comes back.
  // State lives in the members, so a token may be split between two chunks.
  Step feed(char c) {
    if (in_string_) {
      // Strings are copied with their quotes and escapes; outside them white space is dropped.
      if (keep_) member_ += c;
      if (escape_) {
        escape_ = false;
      } else if (c == '\\') {
        escape_ = true;
      } else if (c == '"') {
        in_string_ = false;
        if (state_ == State::Key) state_ = State::Colon;
      } else if (state_ == State::Key) {
        key_ += c;
      }
      return Step::More;
    }
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') return Step::More;
    switch (state_) {
      case State::Start:
        if (c != '{') return Step::Bad;
        state_ = State::BeforeKey;
        return Step::More;
      case State::BeforeKey:
        if (c == '}') return Step::End;
        if (c != '"') return Step::Bad;
        key_.clear();
        member_.clear();
        member_.push_back('"');
        keep_ = true;
        in_string_ = true;
        state_ = State::Key;
        return Step::More;
      case State::Key:
        return Step::Bad;
      case State::Colon:
        if (c != ':') return Step::Bad;
        // The key's text was collected before it was known whether it is wanted; from here an
        // unwanted member adds nothing more.
        keep_ = !is_area_document_member(key_);
        if (keep_) member_ += ':';
        state_ = State::Value;
        depth_ = 0;
        return key_ == "rooms" ? Step::Rooms : Step::More;
      case State::Value:
        // Only at depth 0 does a comma or brace end the member; deeper ones belong to its value.
        if (depth_ == 0 && (c == ',' || c == '}')) {
          if (keep_) members_.push_back(std::move(member_));
          // Needed on both paths: a skipped member still holds its key, and a moved-from string
          // has no promised content.
          member_.clear();
          if (c == '}') return Step::End;
          state_ = State::BeforeKey;
          return Step::More;
        }
        if (keep_) member_ += c;
        if (c == '"') {
          in_string_ = true;
        } else if (c == '{' || c == '[') {
          ++depth_;
        } else if (c == '}' || c == ']') {
          if (--depth_ < 0) return Step::Bad;
        }
        return Step::More;
    }
    return Step::Bad;
  }

  // The members kept so far as one object.
  [[nodiscard]] std::string object() const { return object_of(members_); }

 private:
  enum class State : std::uint8_t { Start, BeforeKey, Key, Colon, Value };
  State state_ = State::Start;
  bool in_string_ = false;
  bool escape_ = false;
  bool keep_ = false;
  int depth_ = 0;
  std::string key_;
  std::string member_;
  std::vector<std::string> members_;
};

}  // namespace

std::string object_of(const std::vector<std::string>& members) {
  std::string out(1, '{');
  for (const std::string& m : members) {
    // Longer than the opening brace means a member is already in, so no members give {}.
    if (out.size() > 1) out += ',';
    out += m;
  }
  out += '}';
  return out;
}

bool is_area_document_member(std::string_view key) {
  static constexpr std::array<std::string_view, 6> kOwn{"content_hash", "properties", "rooms",
                                                        "labels",       "shapes",     "linked_areas"};
  for (const std::string_view own : kOwn) {
    if (key == own) return true;
  }
  return false;
}

cloud::api::CloudResult<map::Area> read_area_head(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, and O_NOCTTY keeps
  // a terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return CloudError::from_file(error_from_errno(errno));
  auto head = read_area_head(fd);
  ::close(fd);
  return head;
}

cloud::api::CloudResult<map::Area> read_area_head(int fd) {
  HeadScanner scanner;
  std::vector<char> chunk(64 << 10);
  bool ended = false;
  std::string why = "the file ends inside its first object";
  for (ssize_t n; !ended && (n = ::read(fd, chunk.data(), chunk.size())) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      return CloudError::from_file(error_from_errno(errno));
    }
    for (ssize_t i = 0; i < n && !ended; ++i) {
      switch (scanner.feed(chunk[static_cast<std::size_t>(i)])) {
        case HeadScanner::Step::More:
          break;
        // If the members so far do not read as an area, the scan goes on through the rooms, so an
        // id written after them is still found.
        case HeadScanner::Step::Rooms:
          // As written here the area's members all come before the rooms.
          ended = map::read_json_text<map::Area>(scanner.object()).has_value();
          break;
        case HeadScanner::Step::End:
          ended = true;
          break;
        case HeadScanner::Step::Bad:
          return CloudError::Serialization{"the file does not hold one JSON object"};
      }
    }
  }
  auto head = map::read_json_text<map::Area>(scanner.object());
  // `ended` chooses only the message: kept members that read as an area are returned even when the
  // input stopped early.
  if (!head) return CloudError::Serialization{ended ? head.error().full() : why};
  return std::move(*head);
}

}  // namespace korvel::backends
