#include "script/inspector/peer_user.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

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

// Fills one side of a socket id: the address as the family of `v6` writes
// it (an IPv4 address on an IPv6 socket as its mapped form), the port in
// network order.
bool fill_side(const tcp::endpoint& at, bool v6, __be16& port, __be32 (&address)[4]) {
  port = htons(at.port());
  std::memset(address, 0, sizeof address);
  auto a = at.address();
  if (v6) {
    const auto bytes = a.is_v6() ? a.to_v6().to_bytes()
                                 : boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, a.to_v4()).to_bytes();
    std::memcpy(address, bytes.data(), 16);
    return true;
  }
  if (a.is_v6()) {
    if (!a.to_v6().is_v4_mapped()) return false;
    a = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
  }
  const auto bytes = a.to_v4().to_bytes();
  std::memcpy(address, bytes.data(), 4);
  return true;
}

// Asks the kernel for the one socket `local` -> `remote` of a family
// through sock_diag: no table is read. Nothing when the kernel has no such
// socket or cannot be asked.
std::optional<uid_t> diag_owner(int fd, const tcp::endpoint& local, const tcp::endpoint& remote, bool v6) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = v6 ? AF_INET6 : AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  auto& id = message.request.id;
  if (!fill_side(local, v6, id.idiag_sport, id.idiag_src) || !fill_side(remote, v6, id.idiag_dport, id.idiag_dst)) {
    return std::nullopt;
  }
  id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  if (::send(fd, &message, sizeof message, 0) != static_cast<ssize_t>(sizeof message)) return std::nullopt;
  alignas(nlmsghdr) std::array<char, 8192> reply;
  const ssize_t got = ::recv(fd, reply.data(), reply.size(), 0);
  if (got < static_cast<ssize_t>(sizeof(nlmsghdr))) return std::nullopt;
  const auto* answer = reinterpret_cast<const nlmsghdr*>(reply.data());
  if (!NLMSG_OK(answer, static_cast<unsigned>(got)) || answer->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      answer->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return std::nullopt;
  }
  const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(answer));
  return static_cast<uid_t>(found->idiag_uid);
}

// Nothing when sock_diag cannot be asked at all (no netlink here); else
// the answer, found or not.
std::optional<std::optional<uid_t>> diag_peer_uid(const tcp::endpoint& local, const tcp::endpoint& remote) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  // The kernel answers at once; the limit only keeps a lost answer from
  // holding the network thread.
  timeval limit{0, 200 * 1000};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // The peer's socket: its source is our remote end, its destination our
  // local one. A loopback peer of an IPv4 listener is an IPv4 socket or an
  // IPv6 one holding mapped addresses.
  const bool v6_only = local.address().is_v6() && !local.address().to_v6().is_v4_mapped();
  std::optional<uid_t> uid = diag_owner(fd, remote, local, v6_only);
  if (!uid && !v6_only) uid = diag_owner(fd, remote, local, true);
  ::close(fd);
  return uid;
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
  if (auto asked = diag_peer_uid(local, remote)) return *asked;
  return proc_tables_peer_uid(local, remote);
}

std::optional<uid_t> proc_tables_peer_uid(const tcp::endpoint& local, const tcp::endpoint& remote) {
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    auto text = read_file_if_exists(path);
    if (!text || !*text) continue;
    if (auto uid = socket_owner_in_table(**text, local, remote)) return uid;
  }
  return std::nullopt;
}

}  // namespace korvel::script::inspector
