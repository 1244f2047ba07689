#include "cloud/backends/area_rooms.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fs.h"
#include "cloud/backends/area_head.h"
#include "cloud/map/map_json.h"

namespace korvel::backends {

namespace {

using cloud::api::CloudError;
using cloud::api::CloudResult;

// The characters a walk inside the document stops at.
constexpr std::array<bool, 256> stops(std::string_view chars) {
  std::array<bool, 256> out{};
  for (const char c : chars) out[static_cast<unsigned char>(c)] = true;
  return out;
}
constexpr std::array<bool, 256> kBrackets = stops("\"{}[]");
constexpr std::array<bool, 256> kSeparatorsToo = stops("\"{}[],:");

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The first quote or backslash of `text` from `from`, or its end.
std::size_t quote_or_backslash(std::string_view text, std::size_t from) {
  const char* begin = text.data() + from;
  const char* end = text.data() + text.size();
  const auto* quote = static_cast<const char*>(std::memchr(begin, '"', static_cast<std::size_t>(end - begin)));
  if (quote != nullptr) end = quote;
  const auto* slash = static_cast<const char*>(std::memchr(begin, '\\', static_cast<std::size_t>(end - begin)));
  return static_cast<std::size_t>((slash != nullptr ? slash : end) - text.data());
}

// The room's number when it is its first member, as this program writes
// rooms; none otherwise (the room is then parsed to learn it).
std::optional<map::RoomNumber> number_of(std::string_view room) {
  constexpr std::string_view kKey = "\"room_number\"";
  std::size_t at = 1;  // past the room's '{'
  while (at < room.size() && is_space(room[at])) ++at;
  if (room.substr(at, kKey.size()) != kKey) return std::nullopt;
  at += kKey.size();
  while (at < room.size() && (is_space(room[at]) || room[at] == ':')) ++at;
  map::RoomNumber n = 0;
  const auto [end, ec] = std::from_chars(room.data() + at, room.data() + room.size(), n);
  if (ec != std::errc{} || end == room.data() + room.size() || (*end != ',' && *end != '}' && !is_space(*end))) {
    return std::nullopt;
  }
  return n;
}

// Walks the document a piece at a time: keeps the text of the area's own
// members and hands each room's text to `room`.
class RoomScanner {
 public:
  explicit RoomScanner(map::RoomNumber number) : number_(number) {}

  // False once the text is not one JSON object, or a room of the number
  // does not read.
  bool feed(std::string_view chunk) {
    std::size_t mark = 0;  // where what is being kept began in this chunk
    const auto keep_to = [&](std::size_t end) {
      if (target_ != nullptr) target_->append(chunk.substr(mark, end - mark));
      mark = end;
    };
    const char* text = chunk.data();
    const std::size_t size = chunk.size();
    for (std::size_t i = 0; i < size; ++i) {
      if (!in_string_ && depth_ > 0) {
        // Inside the object only quotes and brackets matter, and at its own
        // level the separators: the rest is passed over in a tight loop.
        const bool* matters = depth_ == 1 ? kSeparatorsToo.data() : kBrackets.data();
        while (i < size && !matters[static_cast<unsigned char>(text[i])]) ++i;
        if (i == size) break;
      }
      const char c = chunk[i];
      if (in_string_) {
        if (escape_) {
          escape_ = false;
          if (in_key_) key_ += c;
          continue;
        }
        // Most of a document is its texts: found a whole text at a time.
        const std::size_t end = quote_or_backslash(chunk, i);
        if (in_key_) key_.append(chunk.substr(i, end - i));
        i = end;
        if (i == chunk.size()) break;
        if (chunk[i] == '\\') {
          escape_ = true;
          if (in_key_) key_ += '\\';
        } else {
          in_string_ = false;
          if (in_key_) {
            in_key_ = false;
            state_ = State::Colon;
          }
        }
        continue;
      }
      switch (c) {
        case ' ':
        case '\n':
        case '\r':
        case '\t':
          continue;
        case '"':
          in_string_ = true;
          if (depth_ == 1 && state_ == State::Key) {
            key_.clear();
            in_key_ = true;
            mark = i;
            target_ = &member_;
            member_.clear();
          }
          continue;
        case ':':
          if (depth_ == 1) {
            if (state_ != State::Colon) return fail();
            state_ = State::Value;
            if (is_area_document_member(key_)) {
              keep_to(i);
              target_ = nullptr;
            }
            in_rooms_ = key_ == "rooms";
          }
          continue;
        case ',':
          if (depth_ == 1) {
            if (state_ != State::Value) return fail();
            end_member(i, keep_to);
            state_ = State::Key;
          }
          continue;
        case '{':
        case '[':
          if (depth_ == 0) {
            if (c != '{' || state_ != State::Start) return fail();
            state_ = State::Key;
          } else if (depth_ == 2 && in_rooms_ && c == '{') {
            keep_to(i);
            room_.clear();
            target_ = &room_;
          }
          ++depth_;
          continue;
        case '}':
        case ']':
          if (--depth_ < 0) return fail();
          if (depth_ == 0) {
            if (state_ == State::Value) {
              end_member(i, keep_to);
            } else if (state_ != State::Key || !member_.empty()) {
              return fail();
            }
            state_ = State::End;
          } else if (depth_ == 2 && in_rooms_ && target_ == &room_) {
            keep_to(i + 1);
            target_ = nullptr;
            if (!take_room()) return fail();
          }
          continue;
        default:
          if (depth_ == 0) return fail();
          continue;
      }
    }
    keep_to(chunk.size());
    return !bad_;
  }

  [[nodiscard]] bool ended() const { return state_ == State::End && !bad_; }
  [[nodiscard]] std::string head() const { return object_of(members_); }
  std::vector<map::RoomWithDetails>& rooms() { return rooms_; }
  [[nodiscard]] const std::string& why() const { return why_; }

 private:
  enum class State : std::uint8_t { Start, Key, Colon, Value, End };

  template <class Keep>
  void end_member(std::size_t at, const Keep& keep_to) {
    if (target_ == &member_) {
      keep_to(at);
      members_.push_back(std::move(member_));
    }
    member_.clear();
    target_ = nullptr;
    in_rooms_ = false;
  }

  bool take_room() {
    const std::optional<map::RoomNumber> n = number_of(room_);
    if (n && *n != number_) return true;
    auto parsed = map::read_json_text<map::RoomWithDetails>(room_);
    if (!parsed) {
      why_ = parsed.error().full();
      return false;
    }
    if (parsed->room_number == number_) rooms_.push_back(std::move(*parsed));
    return true;
  }

  bool fail() {
    bad_ = true;
    return false;
  }

  map::RoomNumber number_;
  State state_ = State::Start;
  int depth_ = 0;
  bool in_string_ = false;
  bool escape_ = false;
  bool in_key_ = false;
  bool in_rooms_ = false;
  bool bad_ = false;
  std::string key_;
  std::string member_;
  std::vector<std::string> members_;
  std::string room_;
  // Where the text being walked is kept, if anywhere.
  std::string* target_ = nullptr;
  std::vector<map::RoomWithDetails> rooms_;
  std::string why_;
};

}  // namespace

CloudResult<map::AreaWithDetails> read_file_rooms(const std::filesystem::path& path, map::RoomNumber number) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return CloudError::NotFoundOrNoAccess{};
    return CloudError::from_file(error_from_errno(errno));
  }
  RoomScanner scanner(number);
  std::vector<char> chunk(256 << 10);
  bool read = true;
  for (ssize_t n; (n = ::read(fd, chunk.data(), chunk.size())) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return CloudError::from_file(error_from_errno(err));
    }
    if (!scanner.feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)))) {
      read = false;
      break;
    }
  }
  ::close(fd);
  if (!read || !scanner.ended()) {
    return CloudError::Serialization{scanner.why().empty() ? "the file does not hold one JSON object" : scanner.why()};
  }
  auto head = map::read_json_text<map::Area>(scanner.head());
  if (!head) return CloudError::from_json(head.error());
  map::AreaWithDetails out;
  out.area = std::move(*head);
  out.rooms = std::move(scanner.rooms());
  return out;
}

}  // namespace korvel::backends
