/*
 * Turns the remembered window state into a small JSON file and back. Loading never reports failure
 * to its caller: it starts from the defaults and overwrites what it finds, while saving returns a
 * status.
 */
#include "ui/windows/korvel_window/remembered.h"

#include "base/fs.h"
#include "base/json/json_strict.h"
#include "base/log.h"

namespace korvel::ui::korvel_window {

Remembered load_remembered(const config::Home& home) {
  Remembered out;
  auto dir = home.dir();
  if (!dir) return out;
  auto text = read_file_if_exists(*dir / kRememberedFile);
  if (!text || !*text) return out;
  auto json = parse_json(**text);
  if (!json || !json->is_object()) {
    logger("korvel_ui")->warn("Ignoring {}: it is not a JSON object", kRememberedFile);
    return out;
  }
  // Each key is checked by itself, so one bad value costs only that setting: {"menu_open": 1,
  // "last_server": "a"} keeps menu_open true and still yields "a".
  if (auto it = json->find("menu_open"); it != json->end() && it->is_boolean()) out.menu_open = it->get<bool>();
  if (auto it = json->find("last_server"); it != json->end() && it->is_string()) {
    out.last_server = it->get<std::string>();
  }
  return out;
}

Status save_remembered(const config::Home& home, const Remembered& remembered) {
  auto dir = home.dir();
  if (!dir) return std::unexpected(dir.error());
  Json json = Json::object();
  json["menu_open"] = remembered.menu_open;
  // An unset server leaves the key out, which loads back as unset.
  if (remembered.last_server) json["last_server"] = *remembered.last_server;
  return write_file_atomic(*dir / kRememberedFile, dump_json(json, 2) + "\n");
}

}  // namespace korvel::ui::korvel_window
