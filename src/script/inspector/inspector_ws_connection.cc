// A frontend's WebSocket: its queued messages written one after another, and
// the link the session's inspector sends through (the handshake is in
// inspector_ws_accept.cc, compiled apart: each is a heap of Beast templates).
#include "script/inspector/inspector_ws_connection.h"

#include <boost/asio/post.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace korvel::script::inspector {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// Holds the connection weakly, so an inspector session that keeps its link does not keep a closed
// connection alive; a message for one already gone is dropped.
class Link final : public FrontendLink {
 public:
  Link(std::shared_ptr<Poster> poster, std::weak_ptr<WsConnection> connection)
      : poster_(std::move(poster)), connection_(std::move(connection)) {}
  void send(std::string message) override {
    // Held across both the null check and the post, so whoever clears io under this mutex cannot
    // do so between them. The post only enqueues; queue() runs later on the network thread and
    // needs no lock.
    std::lock_guard lock(poster_->mutex);
    if (poster_->io == nullptr) return;
    asio::post(*poster_->io, [connection = connection_, message = std::move(message)]() mutable {
      if (auto live = connection.lock()) live->queue(std::move(message));
    });
  }

 private:
  std::shared_ptr<Poster> poster_;
  std::weak_ptr<WsConnection> connection_;
};

}  // namespace

void WsConnection::queue(std::string message) {
  if (closed_) return;
  outgoing_.push_back(std::move(message));
  // With a write under way the message just waits: that write's completion calls write_next()
  // again.
  if (!writing_) write_next();
}

void WsConnection::close() {
  closed_ = true;
  beast::error_code ec;
  // Ends a read or write still pending; an error because the peer is already gone does not matter.
  ws_.next_layer().socket().shutdown(tcp::socket::shutdown_both, ec);
}

void WsConnection::write_next() {
  if (outgoing_.empty() || closed_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  ws_.text(true);
  // A WebSocket stream allows one text write at a time. The buffer points into the front string,
  // which therefore stays queued until completion; push_back on a deque does not move it.
  ws_.async_write(asio::buffer(outgoing_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->outgoing_.pop_front();
    if (ec) {
      self->closed_ = true;
      self->writing_ = false;
      return;
    }
    self->write_next();
  });
}

std::shared_ptr<FrontendLink> make_link(std::shared_ptr<Poster> poster, std::weak_ptr<WsConnection> connection) {
  return std::make_shared<Link>(std::move(poster), std::move(connection));
}

}  // namespace korvel::script::inspector
