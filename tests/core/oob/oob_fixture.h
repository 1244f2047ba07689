/*
 * Turns the recorded sessions into input for the producer tests. One function reads a whole
 * fixture file, and the others build on it: they parse the expected tree or split a recording into
 * messages, one per line. Bad fixture data is reported through EXPECT, so the calling test fails
 * but goes on running.
 */
#pragma once

// Reading the recorded GMCP and MSDP sessions under tests/fixtures/oob.

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/json/json_strict.h"

namespace korvel::oob::test {

// Binary mode keeps the bytes as they are on disk on every platform. A file that cannot be opened
// gives an empty string besides the failure.
inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(KORVEL_FIXTURES_DIR) + "/oob/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The expected store tree, compact, in the file's key order.
inline std::string expected_tree(const std::string& name) { return parse_json(read_fixture(name))->dump(); }

// "Package.Name data" lines: split at the first space; no space, no data.
inline std::vector<std::pair<std::string, std::optional<std::string>>> gmcp_messages(const std::string& name) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  std::istringstream in(read_fixture(name));
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const auto sp = line.find(' ');
    if (sp == std::string::npos) {
      out.emplace_back(line, std::nullopt);
    } else {
      // A line with a space but nothing after it gives empty data, which is not the same as no
      // data.
      out.emplace_back(line.substr(0, sp), line.substr(sp + 1));
    }
  }
  return out;
}

// One payload per line in the token notation the fixture describes.
inline std::string msdp_payload(const std::string& line) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    if (line[i] == '"') {
      const auto end = line.find('"', i + 1);
      // Quoted text is copied without any mark around it, so "1" "trailing" yields the same bytes
      // as "1trailing". There is no escape for a quote inside.
      out += line.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    // find gives npos for the last token of a line, and min turns that into the line's end.
    const auto end = std::min(line.find(' ', i), line.size());
    const std::string tok = line.substr(i, end - i);
    static const std::pair<const char*, char> kTokens[] = {{"VAR", 1}, {"VAL", 2}, {"TO", 3},
                                                           {"TC", 4},  {"AO", 5},  {"AC", 6}};
    bool known = false;
    for (const auto& [t, b] : kTokens) {
      if (tok == t) {
        out.push_back(b);
        known = true;
      }
    }
    // An unknown token adds no byte, and the loop goes on behind it.
    EXPECT_TRUE(known) << tok;
    i = end;
  }
  return out;
}

inline std::vector<std::string> msdp_payloads(const std::string& name) {
  std::vector<std::string> out;
  std::istringstream in(read_fixture(name));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    out.push_back(msdp_payload(line));
  }
  return out;
}

}  // namespace korvel::oob::test
