/*
 * Finds hosts with port forwards in ssh configuration text and proposes a tunnel for each. Scanner
 * walks the text line by line, gathering a block's host names and whether it has a forward, and
 * decides only when the block ends. Include lines recurse into the same Scanner, so the files
 * share one result and a host name is proposed once across them. Files are read through a
 * callback, while Include patterns are expanded against the real file system.
 */
#include "importer/ssh_config_scan.h"

#include <glob.h>

#include <algorithm>
#include <vector>

#include "importer/file_text.h"

namespace ostrel::importer {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxIncludeDepth = 16;  // as ssh itself: an Include loop ends here

// Changes ASCII letters only, so the outcome does not depend on the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return out;
}

// "Keyword value…" or "Keyword=value…": the keyword in lower case and the words after it.
std::pair<std::string, std::vector<std::string>> split_line(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool keyword_done = false;
  // '=' separates only until the keyword is complete: "Host=web" gives "host" and "web", while a
  // later "a=b" stays one word. Quotes are dropped, but blanks between them do not split.
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ' ' || c == '\t' || (c == '=' && !keyword_done))) {
      if (!word.empty()) {
        words.push_back(std::move(word));
        // A moved-from string has an unspecified value, so it is cleared before the next word is
        // built in it.
        word.clear();
        keyword_done = true;
      }
    } else {
      word += c;
    }
  }
  if (!word.empty())
    words.push_back(std::move(word));
  if (words.empty())
    return {};
  std::string keyword = lower(words.front());
  words.erase(words.begin());
  return {std::move(keyword), std::move(words)};
}

std::vector<fs::path> expand_include(const std::string& pattern, const fs::path& ssh_dir) {
  std::string full = pattern;
  if (full.starts_with("~/"))
    full = (ssh_dir.parent_path() / full.substr(2)).string();
  else if (!full.starts_with("/"))
    full = (ssh_dir / full).string();
  glob_t found{};
  std::vector<fs::path> out;
  // A pattern that matches nothing makes glob return non-zero, so it adds no file and no problem.
  // Matches come sorted, which fixes the order in which included files are scanned.
  if (::glob(full.c_str(), 0, nullptr, &found) == 0) {
    for (std::size_t i = 0; i < found.gl_pathc; ++i)
      out.emplace_back(found.gl_pathv[i]);
  }
  ::globfree(&found);
  return out;
}

// Holds references to the directory and the reader, so it must not outlive them.
struct Scanner {
  const fs::path& ssh_dir;
  const ReadFile& read;
  ScanResult result;

  void scan(std::string_view text, const std::string& shown, int depth) {
    // Block state is local to each call: after an Include, the including file's block is still
    // open and its next lines still belong to it.
    std::vector<std::string> hosts;  // the current block's hosts
    bool forwards = false;
    // Forwards may come on any line of a block, so tunnels can be added only at its end: at the
    // next Host or Match, or at the end of the text.
    auto close_block = [&] {
      if (forwards) {
        for (const std::string& host : hosts)
          add_tunnel(host, shown);
      }
      hosts.clear();
      forwards = false;
    };
    std::size_t line_number = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string_view::npos)
        end = text.size();
      const std::string_view line = text.substr(at, end - at);
      at = end + 1;
      ++line_number;
      auto [keyword, args] = split_line(line);
      if (keyword.empty() || keyword.front() == '#')
        continue;
      const std::string place = shown + " line " + std::to_string(line_number);
      if (keyword == "host") {
        close_block();
        if (args.empty())
          result.problems.push_back(shown + ": `Host` without a name at line " +
                                    std::to_string(line_number));
        for (const std::string& host : args) {
          // "Host web *.lan !old" keeps only "web". A block with patterns alone has no hosts left,
          // so its forwards propose nothing.
          if (host.find_first_of("*?!") == std::string::npos)
            hosts.push_back(host);
        }
      } else if (keyword == "match") {
        // No hosts are set for a Match block, so forwards inside it add no tunnel.
        close_block();
      } else if (keyword == "localforward" || keyword == "remoteforward" ||
                 keyword == "dynamicforward") {
        if (args.empty())
          result.problems.push_back(shown + ": a forward without a port at line " +
                                    std::to_string(line_number));
        else
          forwards = true;
      } else if (keyword == "include") {
        // The first text has depth 0. A file at depth 16 is still scanned, but its own Includes
        // are reported instead of followed, which ends a file that includes itself.
        if (depth >= kMaxIncludeDepth) {
          result.problems.push_back(shown + ": includes nested too deeply at line " +
                                    std::to_string(line_number));
          continue;
        }
        for (const std::string& pattern : args) {
          for (const fs::path& file : expand_include(pattern, ssh_dir)) {
            const std::optional<std::string> included = read(file);
            if (!included) {
              result.problems.push_back(file.string() + ": cannot be read (included at " + place +
                                        ")");
              continue;
            }
            // Tunnels found in the included file are added before those of the block that is still
            // open here.
            scan(*included, file.string(), depth + 1);
          }
        }
      }
    }
    close_block();
  }

  void add_tunnel(const std::string& host, const std::string& shown) {
    const bool known =
        std::ranges::any_of(result.commands, [&](const FoundCommand& c) { return c.name == host; });
    if (known)
      return;  // the first block that names a host wins, as in ssh
    FoundCommand tunnel;
    tunnel.name = host;
    tunnel.command = "ssh -N " + host;
    tunnel.group = "Tunnels";
    tunnel.source = shown;
    tunnel.keep_alive = true;
    tunnel.restart_on_resume = true;
    result.commands.push_back(std::move(tunnel));
  }
};

}  // namespace

ScanResult scan_ssh_config_text(std::string_view text, const std::string& shown,
                                const fs::path& ssh_dir, const ReadFile& read) {
  Scanner scanner{ssh_dir, read, {}};
  scanner.scan(text, shown, 0);
  // A member is not moved implicitly on return; without std::move both vectors would be copied.
  return std::move(scanner.result);
}

ScanResult scan_ssh_config(const fs::path& home) {
  const fs::path ssh_dir = home / ".ssh";
  const std::optional<std::string> text = read_file_text(ssh_dir / "config");
  // Having no readable config is not reported as a problem; the result is simply empty.
  if (!text)
    return {};
  return scan_ssh_config_text(*text, "~/.ssh/config", ssh_dir, read_file_text);
}

}  // namespace ostrel::importer
