#pragma once

// Secret marks of one area's rooms, exits, labels, shapes and properties:
// the request, the service's counts, the local application to the mapper's
// snapshot (also used to undo a refused request) and the notice text.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "cloud/api/secret_records.h"
#include "cloud/map/map_ids.h"

namespace korvel::mapper {
class Mapper;
class AreaCache;
}  // namespace korvel::mapper

namespace korvel::ui::map_editor_window::inspector {

// The service's request and answer; the editor sends them as they are.
using SecretMarksRequest = cloud::api::SecretMarksRequest;
using SecretMarksCounts = cloud::api::SecretMarksResult;

// Whether the request names nothing to mark.
[[nodiscard]] bool marks_nothing(const SecretMarksRequest& r);

// Keeps the entries whose cached mark differs from the request's; entries
// the area does not hold stay, and so does all of a request for an area it
// does not hold.
[[nodiscard]] SecretMarksRequest only_changing(const mapper::AreaCache* area, SecretMarksRequest request);

// Sets the named entities' marks to `mark` in the mapper's snapshot,
// publishing in the writers' turn so that a concurrent edit is built on,
// not lost. Nothing is queued for storage.
void apply_marks_locally(const mapper::Mapper& mapper, const map::AreaId& area, const SecretMarksRequest& request,
                         bool mark);

[[nodiscard]] std::string format_marks_notice(const SecretMarksCounts& counts, bool mark);

}  // namespace korvel::ui::map_editor_window::inspector
