// The steps of ostrel-test-helper that only write text, the same on every platform, so that the
// POSIX and the Windows helper print the same bytes.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>

namespace ostrel::tools {

// TEXT with \n \r \t \e \\ and \xHH escapes turned into the bytes they stand for.
inline std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'e':
        out += '\x1b';
        break;
      case 'x':
        if (i + 2 < s.size()) {
          out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
          i += 2;
        }
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

// Runs `step` when it is one of the text steps (lines, err-lines, bytes, text, repeat, progress,
// color, latin1, flood), taking its arguments from `next()` and writing with `write(stream, text)`,
// stream 1 for standard output and 2 for standard error. False when `step` is another one.
template <typename Next, typename Write>
bool run_text_step(const std::string& step, Next&& next, Write&& write) {
  if (step == "lines" || step == "err-lines") {
    long n = std::atol(next().c_str());
    std::string text = step == "lines" ? "line" : "error";
    int stream = step == "lines" ? 1 : 2;
    for (long k = 1; k <= n; ++k)
      write(stream, text + " " + std::to_string(k) + "\n");
  } else if (step == "bytes") {
    write(1, std::string(static_cast<std::size_t>(std::atol(next().c_str())), 'x'));
  } else if (step == "text") {
    write(1, unescape(next()));
  } else if (step == "repeat") {
    // COUNT copies of TEXT, written in blocks of about 64 KiB so that huge counts stay cheap.
    long count = std::atol(next().c_str());
    std::string text = unescape(next());
    long per_block = std::max<long>(1, 65536 / std::max<long>(1, static_cast<long>(text.size())));
    std::string block;
    for (long k = 0; k < per_block; ++k)
      block += text;
    for (; count >= per_block; count -= per_block)
      write(1, block);
    for (; count > 0; --count)
      write(1, text);
  } else if (step == "progress") {
    long n = std::atol(next().c_str());
    for (long k = 1; k <= n; ++k)
      write(1, "progress " + std::to_string(k) + "/" + std::to_string(n) + "\r");
    write(1, "\n");
  } else if (step == "color") {
    write(1, "\x1b[31mred\x1b[0m \x1b[1;32mbold green\x1b[0m\n");
    write(1, "\x1b[38;5;208morange\x1b[39m \x1b[2K\x1b[1Gredrawn\n");
  } else if (step == "latin1") {
    write(1, "caf\xe9\n");
  } else if (step == "flood") {
    long total = std::atol(next().c_str());
    std::string line(99, 'f');
    line += '\n';
    std::string block;
    for (int k = 0; k < 100; ++k)
      block += line;
    for (long written = 0; written < total; written += static_cast<long>(block.size()))
      write(1, block);
  } else {
    return false;
  }
  return true;
}

}  // namespace ostrel::tools
