// The client verifies TLS peers: a server on loopback with a self-signed
// certificate (made here, for 127.0.0.1) is refused before any request goes.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "cloud/http/http_client.h"

namespace korvel::cloud::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// An HTTPS server that answers every request with 200 "secret", behind a
// certificate that no authority signed.
class SelfSignedServer {
 public:
  // Port 0 lets the system pick a free port, which url() later reads back from the acceptor. The
  // key and certificate must be in the TLS context before serve() starts to take connections.
  SelfSignedServer() : tls_(asio::ssl::context::tls_server), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    // The field counts from zero, so 2 means X.509 version 3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from now for one hour, so that the dates give no cause for refusal.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // The issuer is the subject's own name, which makes the certificate self-signed. Signing comes
    // last because the signature covers the fields set above.
    X509_set_issuer_name(cert.get(), name);
    X509_sign(cert.get(), key.get(), EVP_sha256());
    // The context takes its own references to both, so the unique_ptrs may release theirs when the
    // constructor ends.
    SSL_CTX_use_certificate(tls_.native_handle(), cert.get());
    SSL_CTX_use_PrivateKey(tls_.native_handle(), key.get());

    // Spawned before the thread starts, since run() returns at once when it finds no work.
    asio::co_spawn(io_, serve(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  // stop() makes run() return although an accept is still pending; without it join() would wait
  // forever.
  ~SelfSignedServer() {
    io_.stop();
    thread_.join();
  }

  std::string url() const { return "https://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/"; }
  int handshakes_done() const { return handshakes_.load(); }

 private:
  asio::awaitable<void> serve() {
    // Errors come back as values, not exceptions, so a refused handshake moves the loop on to the
    // next connection.
    constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(kAwait);
      if (ec) co_return;
      asio::ssl::stream<tcp::socket> stream(std::move(socket), tls_);
      auto [hec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kAwait);
      if (hec) continue;
      ++handshakes_;
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret";
      co_await asio::async_write(stream, asio::buffer(reply), kAwait);
    }
  }

  asio::io_context io_;
  asio::ssl::context tls_;
  tcp::acceptor acceptor_;
  // Raised on the server's thread and read on the test's, hence atomic.
  std::atomic<int> handshakes_{0};
  std::thread thread_;
};

TEST(TlsVerification, ASelfSignedCertificateIsRefusedAsANetworkFailure) {
  SelfSignedServer server;
  HttpClient client({});
  HttpRequest request;
  request.url = server.url();
  request.limits.total_timeout = std::chrono::seconds(10);
  auto answer = client.async_send(request, asio::use_future).get();
  ASSERT_FALSE(answer) << "the body was: " << answer->body;
  EXPECT_TRUE(answer.error().message().starts_with("error sending request: ")) << answer.error().message();
  // The prefix alone would also fit a refused connection; this word ties the failure to the
  // certificate.
  EXPECT_NE(answer.error().message().find("certificate"), std::string::npos) << answer.error().message();
  // A client checks the certificate before it sends its last handshake message, so the server's
  // side of the handshake does not complete.
  EXPECT_EQ(server.handshakes_done(), 0);
}

}  // namespace
}  // namespace korvel::cloud::http
