#pragma once

// What a back-end's asynchronous operation returns: a coroutine that
// completes with its result or a CloudError. Named here without Asio's
// headers, so that an interface can declare such calls cheaply; awaiting,
// spawning or defining one takes <boost/asio/awaitable.hpp>.

#include "cloud/api/cloud_error.h"

namespace boost::asio {
class any_io_executor;
template <typename T, typename Executor>
class awaitable;
}  // namespace boost::asio

namespace korvel::backends {

template <class T>
using Pending = boost::asio::awaitable<cloud::api::CloudResult<T>, boost::asio::any_io_executor>;

}  // namespace korvel::backends
