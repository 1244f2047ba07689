/*
 * Counts lines and bytes from add until the ticket's destructor releases them, and holds at most
 * one paused reader's callback, which the release reaching both low marks runs.
 */
#include "core/session/read_backlog.h"

#include <algorithm>
#include <utility>

namespace korvel::session {

ReadTicket::~ReadTicket() {
  if (backlog_) backlog_->release(lines_, bytes_);
}

std::shared_ptr<ReadTicket> ReadBacklog::add(std::size_t lines, std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    lines_ += lines;
    bytes_ += bytes;
  }
  // The ticket shares ownership of the backlog, so this object must itself be held by a
  // shared_ptr.
  return std::make_shared<ReadTicket>(shared_from_this(), lines, bytes);
}

bool ReadBacklog::pause_if_full(std::function<void()> resume, const void* reader) {
  std::lock_guard lock(mutex_);
  if (lines_ < high_.lines && bytes_ < high_.bytes) return false;
  resume_ = std::move(resume);
  resume_reader_ = reader;
  return true;
}

void ReadBacklog::release(std::size_t lines, std::size_t bytes) {
  // Held through the callback so that cancel_resume waits for it; the callback therefore must not
  // drop a ticket or cancel on this thread.
  const std::lock_guard resuming(resuming_);
  std::function<void()> resume;
  {
    std::lock_guard lock(mutex_);
    lines_ -= std::min(lines, lines_);
    bytes_ -= std::min(bytes, bytes_);
    if (resume_ && lines_ <= low_.lines && bytes_ <= low_.bytes) {
      resume = std::exchange(resume_, {});
      resume_reader_ = nullptr;
    }
  }
  // Run without `mutex_`, so the callback can call add or pause_if_full.
  if (resume) resume();
}

void ReadBacklog::cancel_resume(const void* reader) {
  const std::lock_guard resuming(resuming_);
  const std::lock_guard lock(mutex_);
  if (resume_reader_ != reader) return;
  resume_ = nullptr;
  resume_reader_ = nullptr;
}

std::size_t ReadBacklog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::size_t ReadBacklog::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace korvel::session
