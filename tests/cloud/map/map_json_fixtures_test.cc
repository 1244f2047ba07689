// The JSON forms of the map records, one case a file in
// tests/fixtures/map/*.case. A case names the record it reads and holds
// sections, each introduced by a line "=== <name>":
//   input          the JSON text read;
//   pretty         what the record read is written as, indented;
//   compact        the same, compact;
//   text error     the exact message when reading the text fails;
//   value error    the message when reading the parsed value fails (by
//                  default the text's message without its position);
//   value pretty   the value read's output when it differs from the text's
//                  (a repeated key: the parsed value kept the last);
//   script error   the message when the same value handed over by a script
//                  fails (by default as the parsed value);
//   script pretty  the script's result when it differs from the value's.
// Lines before the first section are comments, but for "record: <Name>".
// Every output is also read back and must write itself again byte for byte.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/json/json_strict.h"
#include "cloud/map/map_json.h"

namespace korvel::map {
namespace {

namespace fs = std::filesystem;

struct Case {
  std::string name;
  std::string record;
  std::map<std::string, std::string> sections;

  const std::string* section(const std::string& key) const {
    const auto it = sections.find(key);
    return it == sections.end() ? nullptr : &it->second;
  }
};

Case load_case(const fs::path& path) {
  Case c;
  c.name = path.stem().string();
  std::ifstream in(path);
  std::string line;
  std::string* current = nullptr;
  while (std::getline(in, line)) {
    if (line.starts_with("=== ")) {
      current = &c.sections[line.substr(4)];
      continue;
    }
    if (current == nullptr) {
      if (line.starts_with("record: ")) c.record = line.substr(8);
      continue;
    }
    if (!current->empty()) current->push_back('\n');
    *current += line;
  }
  return c;
}

// The parsed JSON as a script would hand it over: objects with their own
// properties, every number a double.
ScriptValue to_script(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return ScriptValue::null();
    case Json::value_t::boolean: return ScriptValue::boolean(v.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return ScriptValue::number(v.get<double>());
    case Json::value_t::string: return ScriptValue::string(v.get<std::string>());
    case Json::value_t::array: {
      std::vector<ScriptValue> elements;
      for (const Json& e : v) elements.push_back(to_script(e));
      return ScriptValue::array(std::move(elements));
    }
    default: {
      std::vector<ScriptProperty> properties;
      for (auto it = v.begin(); it != v.end(); ++it) properties.push_back({it.key(), to_script(it.value()), false});
      return ScriptValue::object(std::move(properties));
    }
  }
}

std::string without_position(const std::string& message) {
  const auto at = message.rfind(" at line ");
  return at == std::string::npos ? message : message.substr(0, at);
}

template <class R>
std::string pretty(const R& record) {
  auto text = write_json(record, JsonLayout::Pretty);
  return text ? *text : "(write failed: " + text.error().message() + ")";
}

// What one way of reading must give: a message, or the pretty output.
struct Outcome {
  std::optional<std::string> error;
  std::optional<std::string> output;
};

template <class R>
void expect_outcome(const Result<R>& read, const Outcome& want, std::string_view how) {
  SCOPED_TRACE(how);
  if (want.error) {
    ASSERT_FALSE(read.has_value()) << "read as:\n" << pretty(*read);
    EXPECT_EQ(read.error().message(), *want.error);
    return;
  }
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ(pretty(*read), *want.output);
}

// Each written output reads back and writes itself again unchanged; the
// script object form comes back as the same record.
template <class R>
void expect_round_trips(const R& record, const Case& c) {
  for (const JsonLayout layout : {JsonLayout::Pretty, JsonLayout::Compact}) {
    auto text = write_json(record, layout);
    ASSERT_TRUE(text.has_value()) << text.error().message();
    auto again = read_json_text<R>(*text);
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(write_json(*again, layout).value_or(""), *text);
    EXPECT_EQ(*again, record);
  }
  if (const std::string* compact = c.section("compact")) {
    EXPECT_EQ(write_json(record, JsonLayout::Compact).value_or(""), *compact);
  }
  auto from_script = read_script_value<R>(write_script_value(record));
  ASSERT_TRUE(from_script.has_value()) << from_script.error().message();
  EXPECT_EQ(*from_script, record);
}

template <class R>
void run_case(const Case& c) {
  const std::string* input = c.section("input");
  ASSERT_NE(input, nullptr) << "a case needs an input";

  Outcome text_want{c.sections.contains("text error") ? std::optional(*c.section("text error")) : std::nullopt,
                    c.sections.contains("pretty") ? std::optional(*c.section("pretty")) : std::nullopt};
  ASSERT_TRUE(text_want.error || text_want.output) << "a case needs a text error or a pretty output";
  const auto from_text = read_json_text<R>(*input);
  expect_outcome(from_text, text_want, "from text");
  if (from_text) expect_round_trips(*from_text, c);

  auto parsed = parse_json_keep_last(*input);
  if (!parsed) {
    // Only faults of the JSON syntax itself keep a text from parsing.
    EXPECT_TRUE(text_want.error.has_value());
    return;
  }
  Outcome value_want = text_want;
  if (text_want.error) value_want.error = without_position(*text_want.error);
  if (const std::string* e = c.section("value error")) value_want = Outcome{*e, std::nullopt};
  if (const std::string* p = c.section("value pretty")) value_want = Outcome{std::nullopt, *p};
  const auto from_value = read_json_value<R>(*parsed);
  expect_outcome(from_value, value_want, "from a parsed value");

  Outcome script_want = value_want;
  if (const std::string* e = c.section("script error")) script_want = Outcome{*e, std::nullopt};
  if (const std::string* p = c.section("script pretty")) script_want = Outcome{std::nullopt, *p};
  expect_outcome(read_script_value<R>(to_script(*parsed)), script_want, "from a script value");
}

using Runner = void (*)(const Case&);

const std::map<std::string, Runner>& runners() {
  static const std::map<std::string, Runner> table{
      {"Area", &run_case<Area>},
      {"AreaAccess", &run_case<AreaAccess>},
      {"AreaWithDetails", &run_case<AreaWithDetails>},
      {"Exit", &run_case<Exit>},
      {"Label", &run_case<Label>},
      {"LinkedAreaInfo", &run_case<LinkedAreaInfo>},
      {"Property", &run_case<Property>},
      {"RoomWithDetails", &run_case<RoomWithDetails>},
      {"Shape", &run_case<Shape>},
  };
  return table;
}

std::vector<fs::path> case_files() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(KORVEL_FIXTURES_DIR) / "map")) {
    if (entry.path().extension() == ".case") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class MapJsonCase : public ::testing::TestWithParam<fs::path> {};

TEST_P(MapJsonCase, ReadsAndWritesAsTheCaseSays) {
  const Case c = load_case(GetParam());
  const auto runner = runners().find(c.record);
  ASSERT_NE(runner, runners().end()) << "unknown record \"" << c.record << "\"";
  runner->second(c);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MapJsonCase, ::testing::ValuesIn(case_files()),
                         [](const ::testing::TestParamInfo<fs::path>& info) { return info.param.stem().string(); });

}  // namespace
}  // namespace korvel::map
