// The settings for the page's web process reach that process and no supervised command.
#include "app_harness.h"

namespace ostrel::desktop::testing {
namespace {

// The processes below `pid`, from the children lists of its threads and theirs.
std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> found;
  std::vector<pid_t> todo{pid};
  while (!todo.empty()) {
    pid_t p = todo.back();
    todo.pop_back();
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(p) + "/task", ec)) {
      std::istringstream children(read_text(task.path() / "children"));
      for (pid_t child; children >> child;) {
        found.push_back(child);
        todo.push_back(child);
      }
    }
  }
  return found;
}

// Its environment as lines, each "NAME=value\n", the first one after a newline too.
std::string environment_lines(pid_t pid) {
  std::string text = "\n" + read_text("/proc/" + std::to_string(pid) + "/environ");
  std::replace(text.begin(), text.end(), '\0', '\n');
  return text;
}

TEST(PageProcessTest, OnlyThePageProcessGetsItsSettings) {
  XScreen screen;
  ASSERT_TRUE(screen.ok()) << "no X display: run under headless.sh";
  struct Case {
    std::vector<std::string> user_env;
    std::string page_malloc;     // the page process's Malloc=… line
    std::string command_malloc;  // the command's, empty for none
  };
  for (const Case& c : {Case{{}, "Malloc=1", ""}, Case{{"Malloc=0"}, "Malloc=0", "Malloc=0"}}) {
    SCOPED_TRACE(c.page_malloc);
    TempUser user;
    fs::path seen = user.marks() / "env.txt";
    user.write_catalogue({{"e", "env",
                           "env > '" + seen.string() + ".part' && mv '" + seen.string() +
                               ".part' '" + seen.string() + "'; exec sleep 600",
                           true}});
    AppProcess app(user, {}, c.user_env);
    std::optional<pid_t> page;
    ASSERT_TRUE(wait_for([&] {
      for (pid_t p : descendants(app.pid())) {
        if (read_text("/proc/" + std::to_string(p) + "/comm") == "WebKitWebProces\n")
          page = p;
      }
      return page.has_value();
    })) << "no web process";
    std::string page_env = environment_lines(*page);
    EXPECT_NE(page_env.find("\n" + c.page_malloc + "\n"), std::string::npos) << page_env;
    EXPECT_NE(page_env.find("\nJSC_numberOfGCMarkers=1\n"), std::string::npos) << page_env;

    ASSERT_TRUE(wait_for([&] { return fs::exists(seen); })) << "the command never ran";
    std::string command_env = "\n" + read_text(seen);
    EXPECT_EQ(command_env.find("\nJSC_numberOfGCMarkers="), std::string::npos) << command_env;
    if (c.command_malloc.empty()) {
      EXPECT_EQ(command_env.find("\nMalloc="), std::string::npos) << command_env;
    } else {
      EXPECT_NE(command_env.find("\n" + c.command_malloc + "\n"), std::string::npos) << command_env;
    }
  }
}

}  // namespace
}  // namespace ostrel::desktop::testing
