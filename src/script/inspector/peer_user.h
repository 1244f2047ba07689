#pragma once

// Who is at the other end of a loopback TCP connection. Every local user can
// reach a port on 127.0.0.1, so the endpoint answers only connections opened
// by a process of the program's own user. On Linux the kernel knows each
// socket's owner (sock_diag answers for one socket; /proc/net/tcp and
// /proc/net/tcp6 list them all); the peer's socket is the one whose local
// address is the connection's remote one and whose remote address is our
// local one.

#include <optional>
#include <string_view>

#include <sys/types.h>

#include <boost/asio/ip/tcp.hpp>

namespace korvel::script::inspector {

// The uid owning the socket `local` -> `remote` in one table in the format of
// /proc/net/tcp or /proc/net/tcp6 (addresses as the kernel prints them: hex
// words in host order, then ":" and the port in hex). Nothing when no entry
// matches.
std::optional<uid_t> socket_owner_in_table(std::string_view table, const boost::asio::ip::tcp::endpoint& local,
                                           const boost::asio::ip::tcp::endpoint& remote);

// The uid of the process that opened the other end of a connection accepted
// at `local` from `remote`; nothing when it cannot be found (the peer
// already gone, or not on this machine). The kernel is asked for that one
// socket through sock_diag, which costs the same however many sockets the
// machine has; the tables are read only where netlink cannot be had.
std::optional<uid_t> loopback_peer_uid(const boost::asio::ip::tcp::endpoint& local,
                                       const boost::asio::ip::tcp::endpoint& remote);
// The same, read from /proc/net/tcp and /proc/net/tcp6 whole.
std::optional<uid_t> proc_tables_peer_uid(const boost::asio::ip::tcp::endpoint& local,
                                          const boost::asio::ip::tcp::endpoint& remote);

}  // namespace korvel::script::inspector
