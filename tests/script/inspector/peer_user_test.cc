// Finding the user at the other end of a loopback connection, in the
// kernel's socket tables as /proc/net/tcp and /proc/net/tcp6 print them.

#include "script/inspector/peer_user.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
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
  struct Lookup {
    const char* name;
    std::optional<uid_t> (*find)(const tcp::endpoint&, const tcp::endpoint&);
  };
  const Lookup lookups[] = {{"asked of the kernel", loopback_peer_uid}, {"read from the tables", proc_tables_peer_uid}};
  struct Listener {
    const char* bind;
    const char* connect;
  };
  // The last one is an IPv6 listener reached over IPv4: the addresses are
  // mapped on our side only.
  const Listener listeners[] = {{"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}, {"::", "127.0.0.1"}};
  for (const auto& lookup : lookups) {
    for (const auto& listener : listeners) {
      SCOPED_TRACE(fmt::format("{}: {} via {}", lookup.name, listener.bind, listener.connect));
      asio::io_context io;
      tcp::acceptor acceptor(io);
      boost::system::error_code ec;
      acceptor.open(at(listener.bind, 0).protocol(), ec);
      if (!ec) acceptor.bind(at(listener.bind, 0), ec);
      if (ec) continue;  // no IPv6 here
      acceptor.listen();
      tcp::socket client(io);
      client.connect(at(listener.connect, acceptor.local_endpoint().port()), ec);
      if (ec) continue;  // an IPv6-only listener
      tcp::socket server = acceptor.accept();
      EXPECT_EQ(lookup.find(server.local_endpoint(), server.remote_endpoint()), ::geteuid());
      // The listener's side of it is not taken for the peer's.
      EXPECT_EQ(lookup.find(server.remote_endpoint(), at(listener.connect, 1)), std::nullopt);
    }
  }
}

// A connection opened by a process of another user is that user's, however
// it is looked up. Needs root, to become someone else.
TEST(PeerUser, AnotherUsersConnectionIsTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  constexpr uid_t kNobody = 65534;
  asio::io_context io;
  tcp::acceptor acceptor(io, at("127.0.0.1", 0));
  const unsigned short port = acceptor.local_endpoint().port();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    asio::io_context own;
    tcp::socket socket(own);
    boost::system::error_code ec;
    socket.connect(at("127.0.0.1", port), ec);
    if (ec) ::_exit(3);
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);  // held open until the parent has looked
    ::_exit(0);
  }
  tcp::socket server = acceptor.accept();
  for (auto find : {loopback_peer_uid, proc_tables_peer_uid}) {
    EXPECT_EQ(find(server.local_endpoint(), server.remote_endpoint()), kNobody);
  }
  (void)!::write(ready[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace korvel::script::inspector
