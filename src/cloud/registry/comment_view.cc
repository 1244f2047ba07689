/*
 * Reads one registry comment through a field table in which only the nickname may be missing;
 * without an id, author, body or time the record fails.
 */
#include "cloud/registry/comment_view.h"

#include <array>

#include "cloud/wire/wire_record.h"

namespace korvel::cloud::registry {

Status read_value(const Json& v, CommentView& out) {
  using R = CommentView;
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, id, true),
      KORVEL_WIRE_FIELD(R, user_id, true),
      KORVEL_WIRE_FIELD(R, user_nickname, false),
      KORVEL_WIRE_FIELD(R, body, true),
      KORVEL_WIRE_FIELD(R, created_at, true),
  };
  return wire::read_record(v, out, "CommentView", fields);
}

}  // namespace korvel::cloud::registry
