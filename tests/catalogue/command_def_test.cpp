/*
 * Pins down how a command definition is written as compact JSON, read back, and made ready for
 * saving. The JSON tests look at the written text itself and then compare the definition read from
 * it with the original as a whole, so a set field lost on either side shows up. The save tests
 * hand a definition to normalise_for_save and expect either one exact error message or a complete
 * resulting definition.
 */
#include "catalogue/command_def.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/catalogue_examples.h"

namespace ostrel::catalogue {
namespace {

TEST(CommandDefJson, CompactFormHasTheTwelveKeysInOrder) {
  // The whole text is compared, so key order, spacing and escaping all count, not just the values.
  EXPECT_EQ(to_compact_json(fakes::postgres_def()), fakes::kPostgresJson);
  EXPECT_EQ(to_compact_json(std::vector<CommandDef>{}), "[]");
}

TEST(CommandDefJson, WritesUtf8AndEscapesOnlyWhatJsonRequires) {
  CommandDef def;
  def.id = "é";
  def.name = "Ünïcode ✓ 日本 😀";
  def.command = "echo \"a\\b\"\n\tnext";
  // The explicit length of 17 keeps the NUL and what follows it; built from the bare literal, the
  // string would end after "nul".
  def.notes = std::string("nul\0 us\x1f del\x7f </>", 17);
  std::string json = to_compact_json(def);
  EXPECT_NE(json.find(R"("id":"é","name":"Ünïcode ✓ 日本 😀")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("command":"echo \"a\\b\"\n\tnext")"), std::string::npos) << json;
  EXPECT_NE(json.find("\"notes\":\"nul\\u0000 us\\u001f del\x7f </>\""), std::string::npos) << json;

  auto back = command_def_from_json(json);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, def);
}

TEST(CommandDefJson, ReadingSkipsUnknownKeysAndRejectsWrongTypes) {
  // The unknown key holds a nested object and array, so skipping it means passing over a whole
  // value. Keys may come in any order, and fields that are absent keep their defaults.
  auto def = command_def_from_json(R"({"inTerminal":true,"icon":{"x":[null]},"id":"x"})");
  ASSERT_TRUE(def) << def.error().message;
  CommandDef expected;
  expected.id = "x";
  expected.in_terminal = true;
  EXPECT_EQ(*def, expected);

  // A known key given twice is an error; neither the first nor the last value wins.
  auto twice = command_def_from_json(R"({"id":"a","name":"n","name":"m"})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "duplicate field `name`");
}

TEST(CommandDefJson, StartOrderKeysAreWrittenOnlyWhenSetAndReadBack) {
  CommandDef def = fakes::postgres_def();
  def.ready_when = "line:^listening on \\d+";
  def.start_after = {"a", "b"};
  const std::string json = to_compact_json(def);
  // Matching the end of the text pins both keys directly after inTerminal, with startAfter last.
  // In the raw string the pattern's single backslash appears doubled, as JSON writes it.
  EXPECT_TRUE(json.ends_with(
      R"("inTerminal":false,"readyWhen":"line:^listening on \\d+","startAfter":["a","b"]})"))
      << json;
  auto back = command_def_from_json(json);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, def);

  // A lone string is not accepted as a list of one.
  auto wrong = command_def_from_json(R"({"id":"a","startAfter":"b"})");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "invalid type: string \"b\", expected a sequence");
}

TEST(NormaliseForSave, TrimsDerivesTheNameAndChecksInOrder) {
  struct Case {
    const char* what;
    CommandDef in;
    std::string error;  // empty when the save goes through
    CommandDef out;
  };
  // Fields not named here stay at their defaults, so comparing with the expected definition also
  // shows that the save adds nothing to them.
  auto def = [](std::string id, std::string name, std::string command, std::string group = "") {
    CommandDef d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.command = std::move(command);
    d.group = std::move(group);
    return d;
  };
  // The name is cut after the command is trimmed and is not trimmed again: "npm run build &" is 15
  // code points, the line break makes 16, and "npm run start -- --port " adds 24, so the 40th is
  // the kept space. In the Japanese case 8 characters leave room for 32 of the 40 exclamation
  // marks. A blank id is refused, yet an accepted id keeps its outer spaces.
  Case cases[] = {
      {"id keeps its spaces, command trimmed, name derived",
       def("  a1  ", "", "  server.exe --port 8080  "), "",
       def("  a1  ", "server.exe --port 8080", "server.exe --port 8080")},
      {"name is the first 40 code points",
       def("a", " ", "docker compose -f docker-compose.dev.yml up --build --remove-orphans"), "",
       def("a", "docker compose -f docker-compose.dev.yml",
           "docker compose -f docker-compose.dev.yml up --build --remove-orphans")},
      {"derived name keeps a line break and may end in a space",
       def("a", "", "npm run build &\nnpm run start -- --port 3000"), "",
       def("a", "npm run build &\nnpm run start -- --port ",
           "npm run build &\nnpm run start -- --port 3000")},
      {"40 code points, not bytes", def("a", "", std::string(45, 'x') + "é"), "",
       def("a", std::string(40, 'x'), std::string(45, 'x') + "é")},
      {"multibyte text is cut on whole characters",
       def("a", "", "日本語のコマンド" + std::string(40, '!')), "",
       def("a", "日本語のコマンド" + std::string(32, '!'),
           "日本語のコマンド" + std::string(40, '!'))},
      {"name and group trimmed by Unicode White_Space",
       def("a", "\u00A0 My server \u3000", "run", " Dev "), "",
       def("a", "My server", "run", "Dev")},
      {"blank id wins over blank command", def(" \t ", "n", "  "), "The command has no id", {}},
      {"empty id", def("", "n", "run"), "The command has no id", {}},
      {"blank command", def("a", "n", "\n\u2003"), "The command is empty", {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = normalise_for_save(c.in);
    // The ASSERT in either branch must come before the result is opened, since reading the value
    // or the error that is not there is undefined. It also leaves the test at the first failing
    // case.
    if (!c.error.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.error);
    } else {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(*result, c.out);
    }
  }
}

TEST(NormaliseForSave, RefusesANulInWhatRuns) {
  struct Case {
    // A pointer to member lets one loop put the NUL into a different field for each case.
    std::string CommandDef::*field;
    std::string_view message;
  } cases[] = {
      {&CommandDef::command, "The command contains a NUL character"},
      {&CommandDef::cwd, "The folder contains a NUL character"},
      {&CommandDef::env, "An environment line contains a NUL character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CommandDef def;
    def.id = "a";
    def.command = "run";
    // Appending keeps the command non-empty ("run" becomes "runx", NUL, "y"), so the refusal comes
    // from the NUL and not from the check for an empty command.
    def.*c.field += std::string("x\0y", 3);
    auto result = normalise_for_save(def);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
    // The check gives the same message when called directly on the definition as received.
    EXPECT_EQ(check_no_nul(def).error().message, c.message);
  }
  // A NUL in what only shows is harmless.
  CommandDef shown;
  shown.id = "a";
  shown.command = "run";
  shown.notes = std::string("x\0y", 3);
  EXPECT_TRUE(normalise_for_save(shown));
}

TEST(NormaliseForSave, LeavesTheOtherFieldsExactlyAsReceived) {
  CommandDef in;
  in.id = "a";
  in.command = "x";
  in.cwd = "  ./relative  ";
  in.shell = "bash";
  in.color = " red ";
  in.env = " A=1\nB=2 ";
  in.notes = "  keep  ";
  in.auto_restart = in.run_on_startup = in.in_terminal = true;
  auto out = normalise_for_save(in);
  ASSERT_TRUE(out);
  CommandDef expected = in;
  // The name was empty and is derived from the command, so it is the one field that differs.
  expected.name = "x";
  EXPECT_EQ(*out, expected);
}

}  // namespace
}  // namespace ostrel::catalogue
