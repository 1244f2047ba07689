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
  {
    std::lock_guard waiting(waiting_mutex_);
    if (!taken_over_) {
      waiting_.push_back({kind, line});
      return;
    }
  }
  // Handed over for good: the line is the network side's to write.
  std::lock_guard lock(mutex_);
  switch (kind) {
    case Kind::Partial:
      if (line) open_ += line->text;
      break;
    case Kind::Line:
      open_ += line ? std::string_view(line->text) : std::string_view();
      open_ += '\n';
      if (writer_ != nullptr) writer_->write_through(open_);
      open_.clear();
      break;
    case Kind::Restart:
      open_.clear();
      break;
  }
}

void LogHandover::posted_partial(const lines::SharedStyledLine& line) { post(Kind::Partial, line); }
void LogHandover::posted_line(const lines::SharedStyledLine& line) { post(Kind::Line, line); }
void LogHandover::posted_restart() { post(Kind::Restart, nullptr); }

void LogHandover::logged() {
  std::lock_guard waiting(waiting_mutex_);
  // Lines posted by others than the network side have no entry.
  const std::size_t done = std::min(routed_.exchange(0, std::memory_order_relaxed), waiting_.size());
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(done));
}

void LogHandover::take_over() {
  std::lock_guard lock(mutex_);
  std::unique_lock waiting(waiting_mutex_);
  if (taken_over_) return;
  taken_over_ = true;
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
