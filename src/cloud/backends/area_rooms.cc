/*
 * Gets the rooms of one number out of an area file in one of two ways: from remembered places,
 * when the file's stamp, its head's rev and the bytes found there all agree, or by walking the
 * JSON in chunks and parsing the area record and the rooms that may be the wanted ones.
 * RoomScanner does the walk and keeps its state in members, so a chunk may end at any byte. A
 * whole read or a walk also yields places, handed out only when the stamps taken before and after
 * it match. A disagreement on the placed way leads to the walk, not to an error.
 */
#include "cloud/backends/area_rooms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fs.h"
#include "base/json/json_reader.h"
#include "cloud/backends/area_head.h"
#include "cloud/map/map_json.h"

namespace korvel::backends {

namespace {

using cloud::api::CloudError;
using cloud::api::CloudResult;

// The characters a walk inside the document stops at.
constexpr std::array<bool, 256> stops(std::string_view chars) {
  std::array<bool, 256> out{};
  // The cast matters where char is signed: a byte of 0x80 or more would otherwise index below the
  // table.
  for (const char c : chars) out[static_cast<unsigned char>(c)] = true;
  return out;
}
constexpr std::array<bool, 256> kBrackets = stops("\"{}[]");
constexpr std::array<bool, 256> kSeparatorsToo = stops("\"{}[],:");

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The first quote or backslash of `text` from `from`, or its end.
std::size_t quote_or_backslash(std::string_view text, std::size_t from) {
  // The second search stops at the quote the first one found, so a backslash belonging to a later
  // string is not reported.
  const char* begin = text.data() + from;
  const char* end = text.data() + text.size();
  const auto* quote = static_cast<const char*>(std::memchr(begin, '"', static_cast<std::size_t>(end - begin)));
  if (quote != nullptr) end = quote;
  const auto* slash = static_cast<const char*>(std::memchr(begin, '\\', static_cast<std::size_t>(end - begin)));
  return static_cast<std::size_t>((slash != nullptr ? slash : end) - text.data());
}

// Places hold 32-bit offsets: a file past that is walked every time.
constexpr std::uint64_t kPlacedBytesMost = std::numeric_limits<std::uint32_t>::max();

// The room's number when it is its first member, as this program writes
// rooms; none otherwise (the room is then parsed to learn it).
std::optional<map::RoomNumber> number_of(std::string_view room) {
  // The closing quote is part of the key, so a longer name with the same beginning does not match.
  constexpr std::string_view kKey = "\"room_number\"";
  std::size_t at = 1;  // past the room's '{'
  while (at < room.size() && is_space(room[at])) ++at;
  if (room.substr(at, kKey.size()) != kKey) return std::nullopt;
  at += kKey.size();
  while (at < room.size() && (is_space(room[at]) || room[at] == ':')) ++at;
  map::RoomNumber n = 0;
  const auto [end, ec] = std::from_chars(room.data() + at, room.data() + room.size(), n);
  // The digits must be followed by a comma, a brace or a space: 12 is taken from "12," but "12.5"
  // or "12e3" gives none, and the room is parsed instead of being filed under a wrong number.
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
    // Text is copied in runs, not byte by byte: mark is where the pending run starts, and keep_to
    // appends it to the target, if there is one, and moves mark on either way. A target carried
    // over from the last chunk goes on from 0 here.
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
        // The character after a backslash is passed over unread, so an escaped quote does not end
        // the string. The flag is a member because the backslash may be the last byte of a chunk.
        if (escape_) {
          escape_ = false;
          if (in_key_) key_ += c;
          continue;
        }
        // Most of a document is its texts: found a whole text at a time.
        const std::size_t end = quote_or_backslash(chunk, i);
        // The key is gathered as spelled in the file, its escapes left undecoded.
        if (in_key_) key_.append(chunk.substr(i, end - i));
        i = end;
        // The string goes on in the next chunk; in_string_ and in_key_ carry that over.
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
          // A string is a key only at the object's own level and where a key is due; as a value,
          // or deeper down, it is just passed over. The kept text starts at the key's opening
          // quote.
          if (depth_ == 1 && state_ == State::Key) {
            key_.clear();
            in_key_ = true;
            mark = i;
            target_ = &member_;
            member_.clear();
          }
          continue;
        case ':':
          // Colons deeper down belong to nested objects and say nothing about the area's own
          // members.
          if (depth_ == 1) {
            if (state_ != State::Colon) return fail();
            state_ = State::Value;
            // Members that belong to the document and not to the area record are dropped here:
            // with no target, end_member adds nothing for them to the head.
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
          // Only one object may stand at the top: an array, or a second object after the first has
          // ended, fails.
          if (depth_ == 0) {
            if (c != '{' || state_ != State::Start) return fail();
            state_ = State::Key;
          } else if (depth_ == 2 && in_rooms_ && c == '{') {
            // Moves mark to the brace, so that the room's text starts with its own '{', as
            // number_of and the places expect.
            keep_to(i);
            room_.clear();
            // The offset counts from the start of the file, not of the chunk. In
            // {"id":1,"rooms":[{"room_number":7}]} the room opens at byte 17 and is 17 bytes long,
            // so its place is number 7, offset 17, length 17.
            room_at_ = fed_ + i;
            target_ = &room_;
          }
          ++depth_;
          continue;
        case '}':
        case ']':
          if (--depth_ < 0) return fail();
          if (depth_ == 0) {
            // The last member has no comma after it, so the closing brace ends it; an empty object
            // comes here still waiting for a key.
            if (state_ == State::Value) {
              end_member(i, keep_to);
            } else if (state_ != State::Key || !member_.empty()) {
              return fail();
            }
            state_ = State::End;
          } else if (depth_ == 2 && in_rooms_ && target_ == &room_) {
            // One past the brace, so the kept text holds it. Depth has already been lowered, so 2
            // means the room itself closed and not something nested in it.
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
    // Saves the unfinished run before the caller reuses the buffer; fed_ grows only afterwards, as
    // room_at_ is worked out from the bytes before this chunk.
    keep_to(chunk.size());
    fed_ += size;
    return !bad_;
  }

  // A file that stops inside the object makes no feed() fail, so the caller has to ask this once
  // the input is used up.
  [[nodiscard]] bool ended() const { return state_ == State::End && !bad_; }
  [[nodiscard]] std::string head() const { return object_of(members_); }
  std::vector<map::RoomWithDetails>& rooms() { return rooms_; }
  // Every room's place in the text walked, in file order; none once one
  // lies past what a place holds.
  std::vector<RoomPlaces::Place>& places() { return places_; }
  [[nodiscard]] bool placed() const { return placed_; }
  [[nodiscard]] const std::string& why() const { return why_; }

 private:
  enum class State : std::uint8_t { Start, Key, Colon, Value, End };

  template <class Keep>
  void end_member(std::size_t at, const Keep& keep_to) {
    if (target_ == &member_) {
      keep_to(at);
      members_.push_back(std::move(member_));
    }
    // Also gives the string a known state again after the move above.
    member_.clear();
    target_ = nullptr;
    in_rooms_ = false;
  }

  bool take_room() {
    const std::optional<map::RoomNumber> n = number_of(room_);
    // The saving of the walk: a room plainly of another number is placed without being parsed. One
    // whose number could not be read this way is parsed, so it must be readable even if it turns
    // out to be another room.
    if (n && *n != number_) return place(*n);
    auto parsed = map::read_json_text<map::RoomWithDetails>(room_);
    if (!parsed) {
      why_ = parsed.error().full();
      return false;
    }
    const map::RoomNumber number = parsed->room_number;
    if (number == number_) rooms_.push_back(std::move(*parsed));
    return place(number);
  }

  bool place(map::RoomNumber number) {
    if (!placed_ || room_at_ + room_.size() > kPlacedBytesMost) {
      // Once one room lies too far, all places are given up for good, since a partial list would
      // make a room look absent. The walk itself goes on and still finds its rooms.
      placed_ = false;
      places_ = {};
      return true;
    }
    places_.push_back(RoomPlaces::Place{number, static_cast<std::uint32_t>(room_at_),
                                        static_cast<std::uint32_t>(room_.size())});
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
  // Bytes fed before the chunk being walked, and where the room being kept
  // began in the text.
  std::uint64_t fed_ = 0;
  std::uint64_t room_at_ = 0;
  std::vector<RoomPlaces::Place> places_;
  bool placed_ = true;
  std::string why_;
};

FileStamp stamp_from(const struct stat& st) {
  const auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}


// An open file, closed on going.
class File {
 public:
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, and O_NOCTTY keeps
  // a terminal from becoming the controlling one.
  explicit File(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)), open_error_(fd_ < 0 ? errno : 0) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  [[nodiscard]] int fd() const { return fd_; }
  // What opening it failed with.
  [[nodiscard]] CloudError failed() const {
    if (open_error_ == ENOENT) return CloudError::NotFoundOrNoAccess{};
    return CloudError::from_file(error_from_errno(open_error_));
  }
  // Stamps the opened file itself, whatever the path has come to name since; stamp_of() asks the
  // path instead.
  [[nodiscard]] std::optional<FileStamp> stamp() const {
    struct stat st{};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return stamp_from(st);
  }

 private:
  // Must stay declared before open_error_: members are initialised in this order, and errno is
  // read right after the open.
  int fd_;
  int open_error_;
};

// Fills all of `into` from `offset`: false when the file ends first or
// cannot be read.
bool read_at(int fd, std::string& into, std::uint64_t offset) {
  char* at = into.data();
  std::size_t left = into.size();
  while (left > 0) {
    const ssize_t n = ::pread(fd, at, left, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file before the string was filled, which counts as failure; a short
    // read just goes round again.
    if (n <= 0) return false;
    at += n;
    left -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::shared_ptr<const RoomPlaces> places_of(const FileStamp& file, std::int64_t rev,
                                            std::vector<RoomPlaces::Place> rooms) {
  // Sorting by number lets read_placed_rooms search by halves; the offset as second key keeps
  // rooms of the same number in file order.
  std::ranges::sort(rooms, [](const RoomPlaces::Place& a, const RoomPlaces::Place& b) {
    return a.number != b.number ? a.number < b.number : a.offset < b.offset;
  });
  rooms.shrink_to_fit();
  return std::make_shared<const RoomPlaces>(RoomPlaces{file, rev, std::move(rooms)});
}

// The rooms of `number` read from their places in `file`; none when the
// file is not the one placed, or what stands there is not the room.
std::optional<map::AreaWithDetails> read_placed_rooms(const File& file, map::RoomNumber number,
                                                      const RoomPlaces& places) {
  // An empty stamp, from a file that is not regular or cannot be asked, is unequal to any stored
  // one and so ends here too.
  if (file.stamp() != places.file) return std::nullopt;
  auto head = read_area_head(file.fd());
  if (!head || head->rev != places.rev) return std::nullopt;
  map::AreaWithDetails out;
  out.area = std::move(*head);
  // An empty range is an answer, not a failure: the places cover every room of the file, so the
  // area comes back with no rooms.
  const auto at = std::ranges::equal_range(places.rooms, number, {}, &RoomPlaces::Place::number);
  std::string text;
  for (const RoomPlaces::Place& place : at) {
    text.resize(place.length);
    if (!read_at(file.fd(), text, place.offset)) return std::nullopt;
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
    auto room = map::read_json_text<map::RoomWithDetails>(text);
    // The bytes may read as a sound room and still be another one, so the number is checked as
    // well.
    if (!room || room->room_number != number) return std::nullopt;
    out.rooms.push_back(std::move(*room));
  }
  return out;
}

}  // namespace

std::optional<FileStamp> stamp_of(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return stamp_from(st);
}

std::shared_ptr<const RoomPlaces> room_places(const std::filesystem::path& path,
                                              const std::optional<FileStamp>& before, std::uint64_t bytes,
                                              const map::AreaWithDetails& area,
                                              const std::vector<json::TextSpan>& spans) {
  // The size must equal the bytes read and the path must still carry the earlier stamp, or the
  // spans could describe other content. The limit on bytes is what lets the offsets below be
  // narrowed to 32 bits.
  if (!before || before->size != bytes || bytes > kPlacedBytesMost || spans.size() != area.rooms.size() ||
      stamp_of(path) != before) {
    return nullptr;
  }
  std::vector<RoomPlaces::Place> rooms;
  rooms.reserve(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    // Pairs by index: spans[i] has to be the text of area.rooms[i].
    rooms.push_back(RoomPlaces::Place{area.rooms[i].room_number, static_cast<std::uint32_t>(spans[i].offset),
                                      static_cast<std::uint32_t>(spans[i].length)});
  }
  return places_of(*before, area.area.rev, std::move(rooms));
}

CloudResult<PlacedArea> read_placed_area(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // Has to come before the read: a stamp taken only afterwards could belong to a file written
  // while the old one was being read.
  const std::optional<FileStamp> before = stamp_of(path);
  auto read = read_file_if_exists(path, max_bytes);
  if (!read) return CloudError::from_file(read.error());
  if (!*read) return CloudError::NotFoundOrNoAccess{};
  std::vector<json::TextSpan> spans;
  auto area = map::read_placed_area_text(**read, spans);
  if (!area) return CloudError::from_json(area.error());
  // Null places do not spoil the result; the area is returned all the same.
  std::shared_ptr<const RoomPlaces> places = room_places(path, before, (*read)->size(), *area, spans);
  return PlacedArea{std::move(*area), std::move(places)};
}

CloudResult<map::AreaWithDetails> read_file_rooms(const std::filesystem::path& path, map::RoomNumber number,
                                                  std::shared_ptr<const RoomPlaces>* places) {
  const File file(path);
  if (file.fd() < 0) {
    if (places != nullptr) places->reset();
    return file.failed();
  }
  if (places != nullptr && *places) {
    if (auto placed = read_placed_rooms(file, number, **places)) return std::move(*placed);
    // Dropped before the walk, so every error return below leaves the caller with no places
    // instead of outdated ones.
    places->reset();
    // The walk uses read(), which goes on from the descriptor's position, so it is put back to the
    // start first.
    if (::lseek(file.fd(), 0, SEEK_SET) != 0) return CloudError::from_file(error_from_errno(errno));
  }
  // Stays empty when the caller passed no places, which also keeps the assignment at the end from
  // going through a null pointer.
  const std::optional<FileStamp> before = places != nullptr ? file.stamp() : std::nullopt;
  RoomScanner scanner(number);
  std::vector<char> chunk(256 << 10);
  bool read = true;
  for (ssize_t n; (n = ::read(file.fd(), chunk.data(), chunk.size())) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      return CloudError::from_file(error_from_errno(errno));
    }
    if (!scanner.feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)))) {
      read = false;
      break;
    }
  }
  if (!read || !scanner.ended()) {
    // why() is set only when a room failed to parse; a broken structure or a file that ends early
    // gets the general text.
    return CloudError::Serialization{scanner.why().empty() ? "the file does not hold one JSON object" : scanner.why()};
  }
  auto head = map::read_json_text<map::Area>(scanner.head());
  if (!head) return CloudError::from_json(head.error());
  map::AreaWithDetails out;
  out.area = std::move(*head);
  out.rooms = std::move(scanner.rooms());
  // What was walked is the file as it stands only when it did not change
  // meanwhile.
  if (before && before->size <= kPlacedBytesMost && scanner.placed() && file.stamp() == before) {
    *places = places_of(*before, out.area.rev, std::move(scanner.places()));
  }
  return out;
}

}  // namespace korvel::backends
