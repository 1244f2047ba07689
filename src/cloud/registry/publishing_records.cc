/*
 * Writes a publication body out as JSON and reads the registry's answers back in. Each reader
 * pairs a static table of field rows with read_record, which finds the row for each key and stores
 * the value in the record. Nested lists go through the vector reader, which picks the element's
 * overload here by argument type, so one bad element fails the whole answer.
 */
#include "cloud/registry/publishing_records.h"

namespace korvel::cloud::registry {

// Copies the values unchecked and keeps both lists in the caller's order. The order of the
// assignments below sets the key order in the output, so moving one changes the bytes sent.
Json to_json(const PublicationBody& body) {
  Json modules = Json::array();
  for (const PublishModule& m : body.modules) {
    Json module = Json::object();
    module["subpath"] = m.subpath;
    module["content_hash"] = m.content_hash;
    module["byte_size"] = m.byte_size;
    module["media_type"] = m.media_type;
    module["is_entry"] = m.is_entry;
    modules.push_back(std::move(module));
  }
  Json dependencies = Json::array();
  for (const PublishDependency& d : body.dependencies) {
    Json dependency = Json::object();
    dependency["owner_nickname"] = d.owner_nickname;
    dependency["name"] = d.name;
    dependency["range"] = d.range;
    dependency["resolved_version"] = d.resolved_version;
    dependencies.push_back(std::move(dependency));
  }
  Json out = Json::object();
  out["version"] = body.version;
  out["manifest"] = body.manifest;
  out["modules"] = std::move(modules);
  out["dependencies"] = std::move(dependencies);
  // The key is written either way: no readme gives null, while an empty one gives "".
  out["readme"] = body.readme ? Json(*body.readme) : Json();
  return out;
}

Status read_value(const Json& v, PresignedUpload& out) {
  using R = PresignedUpload;
  // Without "headers" the map stays empty, but "headers": null fails, because the map reader
  // accepts only an object.
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, content_hash, true),
      KORVEL_WIRE_FIELD(R, url, true),
      KORVEL_WIRE_FIELD(R, headers, false),
  };
  return wire::read_record(v, out, "PresignedUpload", fields);
}

Status read_value(const Json& v, BeginVersionResponse& out) {
  using R = BeginVersionResponse;
  static const std::array fields{KORVEL_WIRE_FIELD(R, uploads, false)};
  return wire::read_record(v, out, "BeginVersionResponse", fields);
}

Status read_value(const Json& v, ModuleMetaView& out) {
  using R = ModuleMetaView;
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, subpath, true),    KORVEL_WIRE_FIELD(R, content_hash, true),
      KORVEL_WIRE_FIELD(R, media_type, true), KORVEL_WIRE_FIELD(R, byte_size, true),
      KORVEL_WIRE_FIELD(R, is_entry, true),
  };
  return wire::read_record(v, out, "ModuleMetaView", fields);
}

Status read_value(const Json& v, PublishedVersionView& out) {
  using R = PublishedVersionView;
  // A missing manifest and a null one both end as null and cannot be told apart afterwards.
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, id, true),      KORVEL_WIRE_FIELD(R, package_id, true),
      KORVEL_WIRE_FIELD(R, version, true), KORVEL_WIRE_FIELD(R, manifest, false),
      KORVEL_WIRE_FIELD(R, modules, true), KORVEL_WIRE_FIELD(R, published_at, true),
  };
  return wire::read_record(v, out, "PublishedVersionView", fields);
}

}  // namespace korvel::cloud::registry
