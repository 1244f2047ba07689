// Finding the user at the other end of a loopback connection, in the
// kernel's socket tables as /proc/net/tcp and /proc/net/tcp6 print them.

#include "script/inspector/peer_user.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace korvel::script::inspector {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

tcp::endpoint at(const char* address, unsigned short port) { return {asio::ip::make_address(address), port}; }

// The endpoint listens on 127.0.0.1:9229 (0x240D); three sockets of other
// users and ours connect to it, and the listener's own entries sit between.
constexpr const char* kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:240D 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
    "   1: 0100007F:240D 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
    "   2: 0100007F:D431 0100007F:240D 01 00000000:00000000 00:00000000 00000000  1001        0 3 1\n"
    "   3: 0100007F:d432 0100007F:240d 01 00000000:00000000 00:00000000 00000000  1000        0 4 1\n"
    "   4: 0200007F:D433 0100007F:240D 01 00000000:00000000 00:00000000 00000000     0        0 5 1\n";

constexpr const char* kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:D434 00000000000000000000000001000000:240D 01 00000000:00000000 "
    "00:00000000 00000000  1002        0 6 1\n"
    "   1: 0000000000000000FFFF00000100007F:D435 0000000000000000FFFF00000100007F:240D 01 00000000:00000000 "
    "00:00000000 00000000  1003        0 7 1\n";

TEST(PeerUser, FindsTheOwnerOfThePeersSocket) {
  struct Case {
    const char* what;
    const char* table;
    tcp::endpoint local;
    tcp::endpoint remote;
    std::optional<uid_t> uid;
  };
  const Case cases[] = {
      {"another user's connection, not the listener's side of it", kTcp, at("127.0.0.1", 9229),
       at("127.0.0.1", 0xD431), 1001},
      {"lower-case hex", kTcp, at("127.0.0.1", 9229), at("127.0.0.1", 0xD432), 1000},
      {"another loopback address", kTcp, at("127.0.0.1", 9229), at("127.0.0.2", 0xD433), 0},
      {"no such connection", kTcp, at("127.0.0.1", 9229), at("127.0.0.1", 0xD439), std::nullopt},
      {"the right port at the wrong address", kTcp, at("127.0.0.1", 9229), at("127.0.0.3", 0xD433), std::nullopt},
      {"IPv6 loopback", kTcp6, at("::1", 9229), at("::1", 0xD434), 1002},
      {"an IPv4 client of a dual-stack socket", kTcp6, at("127.0.0.1", 9229), at("127.0.0.1", 0xD435), 1003},
      {"an empty table", "  sl  local_address rem_address\n", at("127.0.0.1", 9229), at("127.0.0.1", 0xD431),
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(socket_owner_in_table(c.table, c.local, c.remote), c.uid) << c.what;
  }
}

TEST(PeerUser, AConnectionOfOursIsOurs) {
  for (const char* address : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(address);
    asio::io_context io;
    tcp::acceptor acceptor(io);
    boost::system::error_code ec;
    acceptor.open(at(address, 0).protocol(), ec);
    if (!ec) acceptor.bind(at(address, 0), ec);
    if (ec) continue;  // no IPv6 loopback here
    acceptor.listen();
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    tcp::socket server = acceptor.accept();
    EXPECT_EQ(loopback_peer_uid(server.local_endpoint(), server.remote_endpoint()), ::geteuid());
    // The listener's side of it is not taken for the peer's.
    EXPECT_EQ(loopback_peer_uid(server.remote_endpoint(), at(address, 1)), std::nullopt);
  }
}

}  // namespace
}  // namespace korvel::script::inspector
