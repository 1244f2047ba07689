#include "core/session/log_handover.h"

#include <algorithm>

namespace korvel::session {

void LogHandover::attach(Writer* writer) {
  std::lock_guard lock(mutex_);
  writer_ = writer;
}

void LogHandover::detach(Writer* writer) {
  std::lock_guard lock(mutex_);
  if (writer_ == writer) writer_ = nullptr;
}

void LogHandover::post(Kind kind, const lines::SharedStyledLine& line) {
  if (handed_over_.load(std::memory_order_acquire)) [[unlikely]] {
    // Handed over for good: the line is the network side's to write.
    publish();
    std::lock_guard lock(mutex_);
    write_through(Posted{kind, line});
    return;
  }
  gathered_.push_back({kind, line});
  // Counted before the line's action is posted, so the runtime never routes
  // a line it cannot count.
  posted_.store(posted_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void LogHandover::write_through(const Posted& posted) {
  switch (posted.kind) {
    case Kind::Partial:
      if (posted.line) open_ += posted.line->text;
      break;
    case Kind::Line:
      open_ += posted.line ? std::string_view(posted.line->text) : std::string_view();
      open_ += '\n';
      if (writer_ != nullptr) writer_->write_through(open_);
      open_.clear();
      break;
    case Kind::Restart:
      open_.clear();
      break;
  }
}

void LogHandover::publish() {
  if (gathered_.empty()) return;
  {
    std::lock_guard waiting(waiting_mutex_);
    if (!taken_over_) {
      const std::size_t skip = std::min(owed_, gathered_.size());
      owed_ -= skip;
      waiting_.insert(waiting_.end(), std::make_move_iterator(gathered_.begin() + static_cast<std::ptrdiff_t>(skip)),
                      std::make_move_iterator(gathered_.end()));
      gathered_.clear();
      return;
    }
  }
  // Handed over while these were gathered: what the runtime's log has not
  // taken of them is the network side's to write, after what the take-over
  // wrote.
  std::lock_guard lock(mutex_);
  std::size_t skip = 0;
  {
    std::lock_guard waiting(waiting_mutex_);
    skip = std::min(owed_, gathered_.size());
    owed_ -= skip;
  }
  for (std::size_t i = skip; i < gathered_.size(); ++i) write_through(gathered_[i]);
  gathered_.clear();
}

void LogHandover::posted_partial(const lines::SharedStyledLine& line) { post(Kind::Partial, line); }
void LogHandover::posted_line(const lines::SharedStyledLine& line) { post(Kind::Line, line); }
void LogHandover::posted_restart() { post(Kind::Restart, nullptr); }

void LogHandover::logged() {
  std::lock_guard waiting(waiting_mutex_);
  // Once handed over, the runtime's log takes nothing more: every line
  // posted is the network side's to write.
  if (taken_over_) {
    routed_.store(0, std::memory_order_relaxed);
    return;
  }
  // Lines posted by others than the network side have no entry: no more is
  // taken than was posted.
  const std::size_t posted = posted_.load(std::memory_order_acquire);
  const std::size_t done = std::min(routed_.exchange(0, std::memory_order_relaxed), posted - taken_);
  taken_ += done;
  const std::size_t published = std::min(done, waiting_.size());
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(published));
  owed_ += done - published;
}

void LogHandover::take_over() {
  std::lock_guard lock(mutex_);
  std::unique_lock waiting(waiting_mutex_);
  if (taken_over_) return;
  taken_over_ = true;
  handed_over_.store(true, std::memory_order_release);
  // The waiting lines continue the runtime's open line, if it has one.
  std::string text;
  for (const Posted& p : waiting_) {
    switch (p.kind) {
      case Kind::Partial:
        if (p.line) open_ += p.line->text;
        break;
      case Kind::Line:
        text += open_;
        if (p.line) text += p.line->text;
        text += '\n';
        open_.clear();
        break;
      case Kind::Restart:
        open_.clear();
        break;
    }
  }
  waiting_.clear();
  // Posts from here on wait for the writer's lock, held until the text is out.
  waiting.unlock();
  if (writer_ != nullptr) writer_->take_over(text);
}

bool LogHandover::taken_over() const {
  std::lock_guard waiting(waiting_mutex_);
  return taken_over_;
}

}  // namespace korvel::session
