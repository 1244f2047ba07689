#pragma once

// Descriptors the program opens stay with the program: a process it starts
// must not keep a game connection, a listening socket or a log file open
// behind its back. Libraries that open descriptors without O_CLOEXEC (Asio's
// sockets and accepted connections, libcurl's) are passed through this right
// after the descriptor exists.

#include <vector>

namespace korvel {

// Sets FD_CLOEXEC on `fd`; a negative or closed descriptor is left alone.
void set_close_on_exec(int fd) noexcept;

// The descriptors the process holds now, in order.
std::vector<int> open_descriptors();

// Sets FD_CLOEXEC on every descriptor opened since `before` was taken: for a
// library call that opens some of its own without handing them out
// (libcurl's wake-up pair). One another thread opened meanwhile gets it too,
// which is what it should have anyway.
void close_on_exec_since(const std::vector<int>& before);

}  // namespace korvel
