#pragma once

// The session's map as the script isolates reach it: the `Mapper` every
// isolate of the session shares, the executor its storage work runs on, and
// whatever keeps that executor running for as long as an isolate holds this.

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "cloud/mapper/mapper.h"
#include "core/ops/script_mapper_handle.h"

namespace korvel::ops {

// `owner` is declared first so that it goes last: the mapper's tasks end
// only once no handle is left, and its executor's thread waits for them.
struct ScriptMapper {
  std::shared_ptr<const void> owner;
  mapper::Mapper mapper;
  boost::asio::any_io_executor executor;
};

}  // namespace korvel::ops
