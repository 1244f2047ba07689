#include "script/inspector/peer_user.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "base/fs.h"

namespace korvel::script::inspector {
namespace {

using tcp = boost::asio::ip::tcp;

// An address as the kernel prints it: each 32-bit word of the address in
// host byte order as 8 hex digits, then ":" and the port as 4. An IPv4
// address seen on an IPv6 socket is printed as its mapped IPv6 form.
std::string kernel_address(const tcp::endpoint& at, bool v6_table) {
  std::array<unsigned char, 16> bytes{};
  std::size_t size = 4;
  const auto address = at.address();
  if (address.is_v6()) {
    const auto v6 = address.to_v6();
    if (!v6_table && v6.is_v4_mapped()) {
      const auto v4 = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_bytes();
      std::memcpy(bytes.data(), v4.data(), 4);
    } else {
      bytes = v6.to_bytes();
      size = 16;
    }
  } else if (v6_table) {
    bytes = boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, address.to_v4()).to_bytes();
    size = 16;
  } else {
    const auto v4 = address.to_v4().to_bytes();
    std::memcpy(bytes.data(), v4.data(), 4);
  }
  std::string out;
  for (std::size_t word = 0; word < size; word += 4) {
    std::uint32_t host = 0;
    std::memcpy(&host, bytes.data() + word, 4);
    out += fmt::format("{:08X}", host);
  }
  return out + fmt::format(":{:04X}", at.port());
}

bool equal_hex(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The whitespace-separated fields of one line.
template <std::size_t N>
std::size_t split_fields(std::string_view line, std::array<std::string_view, N>& fields) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (count < N) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
    fields[count++] = line.substr(at, end - at);
    at = end;
  }
  return count;
}

std::optional<uid_t> owner_in(std::string_view table, const tcp::endpoint& local, const tcp::endpoint& remote,
                              bool v6_table) {
  // The peer's own socket: its local address is our remote one.
  const std::string peer_local = kernel_address(remote, v6_table);
  const std::string peer_remote = kernel_address(local, v6_table);
  std::size_t at = table.find('\n');  // the heading
  while (at != std::string_view::npos && at < table.size()) {
    const std::size_t end = std::min(table.find('\n', at + 1), table.size());
    const std::string_view line = table.substr(at + 1, end - at - 1);
    at = end;
    // sl local rem st queues timer retransmits uid ...
    std::array<std::string_view, 8> f;
    if (split_fields(line, f) < 8) continue;
    if (!equal_hex(f[1], peer_local) || !equal_hex(f[2], peer_remote)) continue;
    uid_t uid = 0;
    for (char c : f[7]) {
      if (c < '0' || c > '9') return std::nullopt;
      uid = uid * 10 + static_cast<uid_t>(c - '0');
    }
    return uid;
  }
  return std::nullopt;
}

}  // namespace

std::optional<uid_t> socket_owner_in_table(std::string_view table, const tcp::endpoint& local,
                                           const tcp::endpoint& remote) {
  // The table's kind shows in the width of its first address.
  const std::size_t heading = table.find('\n');
  const std::string_view first = table.substr(heading == std::string_view::npos ? table.size() : heading + 1);
  std::array<std::string_view, 2> f;
  const bool v6_table = split_fields(first, f) == 2 && f[1].size() > 13;
  return owner_in(table, local, remote, v6_table);
}

std::optional<uid_t> loopback_peer_uid(const tcp::endpoint& local, const tcp::endpoint& remote) {
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    auto text = read_file_if_exists(path);
    if (!text || !*text) continue;
    if (auto uid = socket_owner_in_table(**text, local, remote)) return uid;
  }
  return std::nullopt;
}

}  // namespace korvel::script::inspector
