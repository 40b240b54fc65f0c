// Every reference case of reading JSON by the rules of the catalogue file, the command
// definition and the bridge arguments, from tests/testdata/json-reader-cases.json.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "base/json_reader.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/command_def.h"

namespace ostrel::catalogue {
namespace {

using nlohmann::json;

// A file that cannot be opened leaves the text empty; parsing then throws, which GoogleTest
// reports as a failure.
json load_cases() {
  std::ifstream in(OSTREL_TESTDATA_DIR "/json-reader-cases.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

// The outcome of one case: the result as the case file writes it, or the error message.
base::Result<json> read_case(const std::string& reader, const std::string& input) {
  if (reader == "catalogue-file") {
    auto defs = parse_store(input);
    if (!defs)
      return std::unexpected(defs.error());
    // The parsed definitions are written out again, so a case compares the normal text form and
    // covers the writer as well as the reader.
    return json(store_text(*defs));
  }
  if (reader == "command-def") {
    auto def = command_def_from_json(input);
    if (!def)
      return std::unexpected(def.error());
    return json(to_compact_json(*def));
  }
  if (reader == "string-arg") {
    // The two argument readers return the value itself, so the expected result is a JSON string
    // here and an array of strings below.
    auto value = base::read_json<std::string>(input, base::JsonPlace::omit,
                                              [](base::JsonReader& r) { return r.read_string(); });
    if (!value)
      return std::unexpected(value.error());
    return json(*value);
  }
  if (reader == "string-list-arg") {
    auto value = base::read_json<std::vector<std::string>>(
        input, base::JsonPlace::omit, [](base::JsonReader& r) { return r.read_string_list(); });
    if (!value)
      return std::unexpected(value.error());
    return json(*value);
  }
  // Recorded as a failure on the spot, so a misspelt reader name fails the test even if the case
  // expects an error.
  ADD_FAILURE() << "unknown reader " << reader;
  return base::fail(base::ErrorCode::other, "unknown reader");
}

TEST(JsonReaderCases, EveryReferenceCaseGivesItsResultOrMessage) {
  json cases = load_cases().at("cases");
  // Without this, an empty or badly shortened list would let the loop below pass having checked
  // little or nothing.
  ASSERT_GT(cases.size(), 100u);
  for (const json& c : cases) {
    std::string reader = c.at("reader");
    std::string input = c.at("input");
    // Dumping the input as JSON escapes its control characters, which keeps the trace on one line.
    SCOPED_TRACE(reader + " " + json(input).dump());
    auto outcome = read_case(reader, input);
    // The presence of "error" decides what is expected: the exact message, or otherwise the
    // "result" value.
    if (c.contains("error")) {
      ASSERT_FALSE(outcome) << "read as " << outcome->dump();
      EXPECT_EQ(outcome.error().message, c.at("error").get<std::string>());
    } else {
      ASSERT_TRUE(outcome) << outcome.error().message;
      EXPECT_EQ(*outcome, c.at("result"));
    }
  }
}

}  // namespace
}  // namespace ostrel::catalogue
