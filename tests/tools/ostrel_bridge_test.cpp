// ostrel-bridge as a black box: calls in on standard input, replies, events and the catalogue
// file out.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "bridge_process.h"
#include "catalogue/catalogue_file.h"
#include "fakes/catalogue_examples.h"
#include "fakes/temp_dir.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using fakes::BridgeProcess;
using fakes::kPostgresFile;
using fakes::read_bytes;
using fakes::TempDir;
using fakes::write_bytes;
using Lines = std::vector<std::string>;

// The definition {"id": id, "command": "run " + id} as the catalogue writes it back (the name
// derived from the command).
std::string simple_def(const std::string& id) {
  // The id is pasted in unescaped, so it must need no JSON escaping. Key order matters too,
  // because the tests compare replies as text: simple_def("b") starts with id b, then name and
  // command, both "run b".
  return R"({"id":")" + id + R"(","name":"run )" + id + R"(","command":"run )" + id +
         R"(","cwd":"","shell":"","group":"","color":"","env":"","notes":"",)"
         R"("autoRestart":false,"runOnStartup":false,"inTerminal":false})";
}

// Joins definitions that are already JSON text. While out holds just the opening bracket its size
// is 1, so the first entry gets no comma: A and B give [A,B], and an empty list gives [].
std::string list(std::initializer_list<std::string> defs) {
  std::string out = "[";
  for (const std::string& def : defs)
    out += (out.size() > 1 ? "," : "") + def;
  return out + "]";
}

// Gives each test its own temporary folder and its own running bridge. Tests talk to the bridge
// through call(), or through bridge_ directly when a line is malformed or its reply has no number
// to wait for.
class OstrelBridgeTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against a bridge that did
  // not start.
  void SetUp() override {
    bridge_ = std::make_unique<BridgeProcess>(data_dir());
    ASSERT_TRUE(bridge_->started());
  }

  // The data folder does not exist yet: the first save creates it.
  fs::path data_dir() const { return dir_.path() / "new" / "data"; }
  fs::path store() const { return data_dir() / "commands.json"; }

  // Sends one call and returns every line up to and including its reply.
  Lines call(int id, const std::string& cmd, const std::string& args) {
    // args is pasted in as raw JSON, while cmd goes between quotes unescaped.
    std::string line =
        R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":)" + args + "}";
    EXPECT_TRUE(bridge_->send(line));
    // The comma closes the number: waiting for id 1 must not stop at a reply that starts with
    // {"id":10.
    std::string reply_prefix = R"({"id":)" + std::to_string(id) + ",";
    Lines lines;
    // Events ahead of the reply are collected too, so comparing the result checks their number and
    // order. An event sent after its reply would turn up at the front of the next call's lines.
    while (auto out = bridge_->read_line()) {
      lines.push_back(*out);
      if (out->starts_with(reply_prefix))
        return lines;
    }
    ADD_FAILURE() << "no reply to " << line;
    return lines;
  }

  // Members are destroyed in reverse order, so declaring dir_ first keeps the folder object alive
  // until the bridge object is gone.
  TempDir dir_;
  std::unique_ptr<BridgeProcess> bridge_;
};

std::string commands_event(const std::string& payload) {
  return R"({"event":"commands","payload":)" + payload + "}";
}

TEST_F(OstrelBridgeTest, SaveReorderAndDeleteGiveResultsEventsAndTheFile) {
  // Asking for the list must not create the folder; the save that follows does.
  EXPECT_EQ(call(1, "get_commands", "{}"), Lines{R"({"id":1,"ok":[]})"});
  EXPECT_FALSE(fs::exists(data_dir()));

  std::string saved = list({std::string(fakes::kPostgresJson)});
  EXPECT_EQ(call(2, "save_command", R"({"def":)" + std::string(fakes::kPostgresJson) + "}"),
            (Lines{commands_event(saved), R"({"id":2,"ok":)" + saved + "}"}));
  EXPECT_EQ(read_bytes(store()), kPostgresFile);

  // A blank name is derived from the command; unknown keys are dropped.
  std::string both = list({std::string(fakes::kPostgresJson), simple_def("b")});
  // The command is trimmed as well: " run b " comes back as "run b", and that trimmed text is also
  // the name.
  EXPECT_EQ(call(3, "save_command",
                 R"({"def":{"id":"b","name":"  ","command":" run b ","icon":"star"}})"),
            (Lines{commands_event(both), R"({"id":3,"ok":)" + both + "}"}));

  std::string reordered = list({simple_def("b"), std::string(fakes::kPostgresJson)});
  // b moves to the front and the definition that was there follows it. The list had two entries
  // and still has two, so a partial list of ids neither drops nor adds a definition.
  EXPECT_EQ(call(4, "reorder_commands", R"({"ids":["b","x"]})"),
            (Lines{commands_event(reordered), R"({"id":4,"ok":)" + reordered + "}"}));
  // Parsing the file and writing it compactly compares content and order without depending on the
  // file's layout.
  auto on_disk = catalogue::parse_store(read_bytes(store()));
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(catalogue::to_compact_json(*on_disk), reordered);

  // An id that is not there: the unchanged list, saved and announced all the same.
  EXPECT_EQ(call(5, "delete_command", R"({"id":"nope"})"),
            (Lines{commands_event(reordered), R"({"id":5,"ok":)" + reordered + "}"}));

  // The extra key force is ignored. Removing b leads back to the list after the first save, so the
  // file must again match kPostgresFile byte for byte.
  EXPECT_EQ(call(6, "delete_command", R"({"id":"b","force":true})"),
            (Lines{commands_event(saved), R"({"id":6,"ok":)" + saved + "}"}));
  EXPECT_EQ(read_bytes(store()), kPostgresFile);

  bridge_->close_input();
  // Reading to the end before waiting shows that no late event or reply was still queued.
  EXPECT_EQ(bridge_->read_all(), Lines{});
  // The exit code means something only if the process exited by itself, so WIFEXITED is checked
  // first; death by a signal fails the test.
  int status = bridge_->wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(OstrelBridgeTest, RejectionsWordForWordWithoutEvents) {
  struct Case {
    std::string cmd;
    std::string args;
    // The plain message, before JSON escaping. The case with a null cwd also lacks a command yet
    // expects the type error, so types are checked before the command's content.
    std::string err;
  } cases[] = {
      {"Save_Command", "{}", "Command Save_Command not found"},
      {"delete_command", "{}",
       "invalid args `id` for command `delete_command`: command delete_command missing required "
       "key id"},
      {"delete_command", R"({"id":5})",
       "invalid args `id` for command `delete_command`: invalid type: integer `5`, expected a "
       "string"},
      {"reorder_commands", R"({"ids":[1]})",
       "invalid args `ids` for command `reorder_commands`: invalid type: integer `1`, expected a "
       "string"},
      {"save_command", R"({"def":{"command":"x"}})", "The command has no id"},
      {"save_command", R"({"def":{"id":"a","command":"  \n "}})", "The command is empty"},
      {"save_command", R"({"def":{"id":"a","cwd":null}})",
       "invalid args `def` for command `save_command`: invalid type: null, expected a string"},
      {"save_command", R"({"def":{"id":"a","autoRestart":"yes"}})",
       "invalid args `def` for command `save_command`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"save_command", R"({"definition":{}})",
       "invalid args `def` for command `save_command`: command save_command missing required "
       "key def"},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args);
    ++id;
    // dump() adds the quotes and escapes the message, so "yes" inside it becomes \"yes\" as in the
    // reply.
    nlohmann::json err = c.err;
    // A single expected line also proves that no event came before the error.
    EXPECT_EQ(call(id, c.cmd, c.args),
              Lines{R"({"id":)" + std::to_string(id) + R"(,"err":)" + err.dump() + "}"});
  }
  EXPECT_FALSE(fs::exists(store()));
}

TEST_F(OstrelBridgeTest, BadLinesGetANullIdAndNothingElseHappens) {
  // Whole replies are listed because a null id gives call() no number to match. The columns count
  // characters: in the last case the closing quote of "x" is the 39th, and in "not json" the
  // second letter already rules out null.
  struct Case {
    std::string line;
    std::string reply;
  } cases[] = {
      {"not json", R"({"id":null,"err":"expected ident at line 1 column 2"})"},
      {"", R"({"id":null,"err":"EOF while parsing a value at line 1 column 0"})"},
      {R"(["save_command"])",
       R"({"id":null,"err":"invalid type: sequence, expected a call object at line 1 column 0"})"},
      {R"({"id":1,"args":{}})", R"({"id":null,"err":"missing field `cmd`"})"},
      {R"({"id":1,"cmd":"get_commands","args":"x"})",
       R"({"id":null,"err":"invalid type: string \"x\", expected a map at line 1 column 39"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(bridge_->send(c.line));
    EXPECT_EQ(bridge_->read_line(), c.reply);
  }
  // The bridge goes on answering, and any JSON id comes back as given.
  EXPECT_EQ(call(7, "get_commands", "{}"), Lines{R"({"id":7,"ok":[]})"});
  // This call has no args key at all, which get_commands accepts.
  ASSERT_TRUE(bridge_->send(R"({"id":{"k":["x",1.5]},"cmd":"get_commands"})"));
  EXPECT_EQ(bridge_->read_line(), R"({"id":{"k":["x",1.5]},"ok":[]})");
  EXPECT_FALSE(fs::exists(store()));
}

// Ids are echoed byte for byte; what a strict reader would refuse, or nesting deep enough to
// exhaust a recursive one, gets one error reply, and the bridge goes on.
TEST_F(OstrelBridgeTest, IdsComeBackExactlyAndDeepNestingIsRefused) {
  // Well-formed JSON, 100000 levels deep, used in three places with three outcomes: as the call's
  // id it is refused for its depth, as an argument it is a plain type error, and under the unknown
  // key x it is skipped, so the missing command is what gets reported.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    // Ids return as text, not as values: 1E2 does not become 100, and the keys b and a keep their
    // order.
    std::string line;
    std::string reply;
  } cases[] = {
      {R"({"id":123456789012345678901234567890,"cmd":"get_commands"})",
       R"({"id":123456789012345678901234567890,"ok":[]})"},
      {R"({"id":{"b":1,"a":2},"cmd":"get_commands"})", R"({"id":{"b":1,"a":2},"ok":[]})"},
      {R"({"id":1E2,"cmd":"get_commands"})", R"({"id":1E2,"ok":[]})"},
      {R"({"id":1e400,"cmd":"get_commands"})",
       R"({"id":null,"err":"The id is not strict JSON: it holds a number out of range or a lone surrogate escape"})"},
      {R"({"id":"\ud800","cmd":"get_commands"})",
       R"({"id":null,"err":"The id is not strict JSON: it holds a number out of range or a lone surrogate escape"})"},
      {R"({"id":)" + deep + R"(,"cmd":"get_status"})",
       R"({"id":null,"err":"The id is nested deeper than 128 levels"})"},
      {R"({"id":2,"cmd":"start_command","args":{"id":)" + deep + "}}",
       R"({"id":2,"err":"invalid args `id` for command `start_command`: invalid type: sequence, expected a string"})"},
      {R"({"id":3,"cmd":"save_command","args":{"def":{"id":"a","x":)" + deep + "}}}",
       R"({"id":3,"err":"The command is empty"})"},
  };
  for (const Case& c : cases) {
    // The deep cases are over 200000 characters long, so the trace shows just the start.
    SCOPED_TRACE(c.line.substr(0, 80));
    ASSERT_TRUE(bridge_->send(c.line));
    EXPECT_EQ(bridge_->read_line(), c.reply);
  }
  EXPECT_EQ(call(7, "get_commands", "{}"), Lines{R"({"id":7,"ok":[]})"});
}

TEST_F(OstrelBridgeTest, SavesRefuseANulInWhatRuns) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("command":"echo shown-part\u0000; touch CANARY")",
       "The command contains a NUL character"},
      {R"("command":"run","cwd":"/tmp\u0000/does-not-exist")",
       "The folder contains a NUL character"},
      {R"("command":"run","env":"NUL=a\u0000b")", "An environment line contains a NUL character"},
  };
  int id = 0;
  for (const auto& [fields, message] : cases) {
    SCOPED_TRACE(fields);
    ++id;
    EXPECT_EQ(call(id, "save_command", R"({"def":{"id":"a",)" + fields + "}}"),
              Lines{R"({"id":)" + std::to_string(id) + R"(,"err":")" + message + R"("})"});
  }
  EXPECT_FALSE(fs::exists(store()));
}

TEST_F(OstrelBridgeTest, FilesArePrivateAndAStaleTemporaryFileIsRemovedAtLoad) {
  // Masks the result down to the permission bits, so it can be compared with plain perms values.
  auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; };
  const fs::perms kPrivateFile = fs::perms::owner_read | fs::perms::owner_write;
  // Two lines mean one event and one reply, so the save succeeded.
  ASSERT_EQ(call(1, "save_command", R"({"def":{"id":"a","command":"run a"}})").size(), 2u);
  EXPECT_EQ(mode(data_dir().parent_path()), fs::perms::owner_all);
  EXPECT_EQ(mode(data_dir()), fs::perms::owner_all);
  EXPECT_EQ(mode(store()), kPrivateFile);
  // A save keeps the mode the file already has: first with group read added, then private again.
  // Both rounds save the id b, and the second replaces the first, which is why the list below
  // holds b once.
  for (fs::perms chosen : {kPrivateFile | fs::perms::group_read, kPrivateFile}) {
    fs::permissions(store(), chosen);
    ASSERT_EQ(call(2, "save_command", R"({"def":{"id":"b","command":"run b"}})").size(), 2u);
    EXPECT_EQ(mode(store()), chosen);
  }

  // The first bridge is dropped before the leftover is planted, so that a fresh process meets it
  // while loading.
  bridge_.reset();
  const fs::path temp = data_dir() / "commands.json.tmp";
  // Text cut off in the middle of a key, as an interrupted write would leave it. The answer must
  // come from commands.json, with both definitions intact.
  write_bytes(temp, "{\n  \"version\": 1,\n  \"comm");
  BridgeProcess bridge(data_dir());
  ASSERT_TRUE(bridge.send(R"({"id":3,"cmd":"get_commands"})"));
  EXPECT_EQ(bridge.read_line(),
            R"({"id":3,"ok":)" + list({simple_def("a"), simple_def("b")}) + "}");
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(OstrelBridgeTest, FailedSaveAnswersTheSystemMessageAndSendsNoEvent) {
  // Makes commands.json a directory with something in it, so no file can be put in its place.
  fs::create_directories(store() / "in-the-way");
  // The expected text uses the x delimiter because it contains a parenthesis followed by a quote,
  // which would end a plain raw string early.
  EXPECT_EQ(call(1, "save_command", R"({"def":{"id":"b","command":"run b"}})"),
            Lines{R"x({"id":1,"err":"Is a directory (os error 21)"})x"});
  // The change stays in memory.
  EXPECT_EQ(call(2, "get_commands", "{}"),
            Lines{R"({"id":2,"ok":)" + list({simple_def("b")}) + "}"});
}

TEST_F(OstrelBridgeTest, ConcurrentCallsAllGetOneReplyAndWholeLines) {
  constexpr int kCalls = 60;
  for (int i = 0; i < kCalls; ++i) {
    std::string id = "c" + std::to_string(i);
    // Sends without waiting for replies, so many calls can be pending at once. Each has its own
    // definition id, c0 to c59.
    ASSERT_TRUE(bridge_->send(R"({"id":)" + std::to_string(i) +
                              R"(,"cmd":"save_command","args":{"def":{"id":")" + id +
                              R"(","command":"run )" + id + R"("}}})"));
  }
  bridge_->close_input();  // end of input: running calls are answered, then it exits
  Lines lines = bridge_->read_all();
  int status = bridge_->wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::set<int> replied;
  int events = 0;
  for (const std::string& line : lines) {
    // With exceptions off, a bad line gives a discarded value instead of throwing. Two outputs
    // mixed into one line would fail here.
    auto json = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << line;
    if (json.contains("event")) {
      ++events;
      EXPECT_EQ(json["event"], "commands");
    } else {
      ASSERT_TRUE(json.contains("ok")) << line;
      // insert() reports false for an id seen before. Together with the size check below, each
      // call has exactly one reply.
      EXPECT_TRUE(replied.insert(json["id"].get<int>()).second) << line;
    }
  }
  EXPECT_EQ(replied.size(), static_cast<std::size_t>(kCalls));
  // One event per save: none are merged or lost.
  EXPECT_EQ(events, kCalls);
  auto on_disk = catalogue::parse_store(read_bytes(store()));
  ASSERT_TRUE(on_disk);
  // Sixty different ids must give sixty entries; fewer would mean one save had overwritten
  // another's change.
  EXPECT_EQ(on_disk->size(), static_cast<std::size_t>(kCalls));
}

TEST_F(OstrelBridgeTest, OpenDataDirCreatesTheFolderAndAnswersItsPath) {
  EXPECT_EQ(call(1, "open_data_dir", "{}"),
            Lines{R"({"id":1,"ok":)" + nlohmann::json(data_dir().string()).dump() + "}"});
  EXPECT_TRUE(fs::is_directory(data_dir()));
  EXPECT_FALSE(fs::exists(store()));
}

TEST_F(OstrelBridgeTest, ScanFolderAnswersWhatTheFolderHasAndSavesNothing) {
  const fs::path folder = dir_.path() / "api";
  fs::create_directories(folder);
  fakes::write_bytes(folder / "Procfile", "web: node server.js\n");
  // Already quoted and escaped, so the same text fits both the request and the expected reply.
  const std::string path = nlohmann::json(folder.string()).dump();
  const Lines found = call(1, "scan_folder", R"({"path":)" + path + "}");
  // One line means that a scan sends no event. In the reply, the group is the scanned folder's own
  // name, api.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0],
            R"({"id":1,"ok":{"commands":[{"name":"web","command":"node server.js","cwd":)" + path +
                R"(,"group":"api","source":"Procfile","autoRestart":false,)"
                R"("restartOnResume":false}],"problems":[]}})");
  const std::string missing = nlohmann::json((dir_.path() / "nope").string()).dump();
  EXPECT_EQ(
      call(2, "scan_folder", R"({"path":)" + missing + "}"),
      Lines{R"({"id":2,"err":"folder not found: )" + (dir_.path() / "nope").string() + R"("})"});
  EXPECT_FALSE(fs::exists(store()));
}

TEST_F(OstrelBridgeTest, UnreadableFileIsSetAsideWithOneLineOnStandardError) {
  bridge_.reset();
  fs::create_directories(data_dir());
  write_bytes(store(), "");
  BridgeProcess bridge(data_dir());
  ASSERT_TRUE(bridge.send(R"({"id":1,"cmd":"get_commands"})"));
  EXPECT_EQ(bridge.read_line(), R"({"id":1,"ok":[]})");
  // Ending the input lets the bridge exit, so that its standard error can be read to the end.
  bridge.close_input();
  EXPECT_EQ(bridge.read_stderr(), "ostrel: could not read " + store().string() +
                                      ": EOF while parsing a value at line 1 column 0\n");
  EXPECT_TRUE(fs::exists(data_dir() / "commands.json.broken"));
  // The raw status is 0 only for a normal exit with code 0, so a file that cannot be read is not
  // fatal.
  EXPECT_EQ(bridge.wait(), 0);
}

// Kill the bridge while it saves as fast as it can: the file is always one complete catalogue.
TEST(OstrelBridgeKill, FileStaysWholeWhenKilledInTheMiddleOfSaves) {
  TempDir dir;
  fs::path store = dir.path() / "commands.json";
  // Larger definitions make each write take longer, so kills land mid-write more often.
  const std::string padding(1000, 'p');
  // The rounds share one folder, so each new bridge has to load what the last kill left. The round
  // number in the ids keeps them distinct.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    BridgeProcess bridge(dir.path());
    ASSERT_TRUE(bridge.started());
    // Keep a few saves in flight at all times; kill once some have been answered.
    constexpr int kInFlight = 6;
    // Kills after 5, 25, 45 and 65 replies, so the catalogue is larger each time.
    const int kill_after = 5 + round * 20;
    int sent = 0;
    int replies = 0;
    while (replies < kill_after) {
      // Sends six at first, then one more for each reply.
      while (sent - replies < kInFlight) {
        std::string id = "r" + std::to_string(round) + "-" + std::to_string(sent);
        ASSERT_TRUE(bridge.send(R"({"id":)" + std::to_string(sent) +
                                R"(,"cmd":"save_command","args":{"def":{"id":")" + id +
                                R"(","command":"run","notes":")" + padding + R"("}}})"));
        ++sent;
      }
      auto line = bridge.read_line();
      ASSERT_TRUE(line) << "bridge stopped answering";
      // Events start with another key, so they are read but not counted.
      if (line->starts_with(R"({"id":)"))
        ++replies;
    }
    bridge.kill_hard();

    auto text = read_bytes(store);
    auto defs = catalogue::parse_store(text);
    ASSERT_TRUE(defs) << defs.error().message;
    // An answered save must already be on disk. There may be more entries, from earlier rounds or
    // from saves written but not yet answered: round 0 stops at 5 replies with 10 sent.
    EXPECT_GE(defs->size(), static_cast<std::size_t>(replies));
    // Writing the parsed list again must give the same bytes, which rules out leftover text that
    // the parser might have let through.
    EXPECT_EQ(text, catalogue::store_text(*defs));
  }
}

}  // namespace
}  // namespace ostrel
