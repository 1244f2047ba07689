#pragma once

// Runs registry requests to completion for the package provider, whose
// callers (the engine's construction, the module loader) wait for each
// answer on the session's runtime thread. The requests run on an io_context
// of the provider's own, so several of them can be in flight at once.

#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "cloud/api/cloud_error.h"

namespace korvel::package_plan {

// A request that threw is a network failure like any other.
template <class T>
[[nodiscard]] cloud::api::CloudResult<T> run_blocking(boost::asio::io_context& io,
                                                      boost::asio::awaitable<cloud::api::CloudResult<T>> work) {
  std::optional<cloud::api::CloudResult<T>> out;
  boost::asio::co_spawn(io, std::move(work), [&out](std::exception_ptr failed, cloud::api::CloudResult<T> value) {
    if (!failed) out = std::move(value);
  });
  io.restart();
  io.run();
  if (!out) return std::unexpected(cloud::api::CloudError(cloud::api::CloudError::Network{"request failed"}));
  return std::move(*out);
}

// Runs every request, at most `width` at a time, and gives the answers in
// the order of `works`.
template <class T>
[[nodiscard]] std::vector<cloud::api::CloudResult<T>> run_blocking_all(
    boost::asio::io_context& io, std::vector<boost::asio::awaitable<cloud::api::CloudResult<T>>> works,
    std::size_t width) {
  std::vector<std::optional<cloud::api::CloudResult<T>>> answers(works.size());
  std::size_t next = 0;
  // Each lane takes the next request as its last one ends.
  struct Lane {
    static void start(boost::asio::io_context& io, std::vector<boost::asio::awaitable<cloud::api::CloudResult<T>>>& works,
                      std::vector<std::optional<cloud::api::CloudResult<T>>>& answers, std::size_t& next) {
      if (next >= works.size()) return;
      const std::size_t at = next++;
      boost::asio::co_spawn(io, std::move(works[at]),
                            [&io, &works, &answers, &next, at](std::exception_ptr failed, cloud::api::CloudResult<T> value) {
                              if (!failed) answers[at] = std::move(value);
                              start(io, works, answers, next);
                            });
    }
  };
  for (std::size_t i = 0; i < width; ++i) Lane::start(io, works, answers, next);
  io.restart();
  io.run();
  std::vector<cloud::api::CloudResult<T>> out;
  out.reserve(answers.size());
  for (auto& answer : answers) {
    if (answer) {
      out.push_back(std::move(*answer));
    } else {
      out.push_back(std::unexpected(cloud::api::CloudError(cloud::api::CloudError::Network{"request failed"})));
    }
  }
  return out;
}

}  // namespace korvel::package_plan
