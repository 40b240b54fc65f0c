/*
 * Pins how the raw bytes a process prints become the lines that are shown. LineSplitter gathers
 * chunks into raw lines and hands each to a callback with a flag saying whether it was cut;
 * finish() must come after the last chunk, to deliver a final line that has no line feed.
 * clean_output_line then turns a raw line into text: it drops terminators, overwritten text and
 * control characters, repairs the encoding and limits the length. The last tests run both
 * together, since a read may end anywhere, even inside a character.
 */
#include "runner/output_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::runner {
namespace {

// Terminators go first, and only then does the last carriage return decide what is kept:
// "10%\r20%\r30%\n" leaves "30%", while "abc\r\n" does not become empty. Of the escape sequences
// only colours survive. An ESC that ends a title takes a backslash with it but leaves any other
// character, so "xyz" stays whole.
TEST(CleanOutputLine, FollowsEveryRule) {
  struct Case {
    const char* what;
    // Strings rather than character pointers, so that a raw line can hold a NUL.
    std::string raw;
    std::string expected;
  };
  // Some literals are split because a hex escape takes in every hex digit that follows it: "\x7f"
  // directly before "b" would be read as one longer escape. For broken UTF-8, a valid start that
  // is merely cut short counts as one error, but E2 82 differs from ED A0 80: A0 may not follow
  // ED, so each of those three bytes is an error of its own.
  const Case kCases[] = {
      {"plain line with LF", "abc\n", "abc"},
      {"CR LF", "abc\r\n", "abc"},
      {"several terminators", "abc\r\r\n\n", "abc"},
      {"CR redraws keep the last state", "10%\r20%\r30%\n", "30%"},
      {"CR at the very start", "\rdone", "done"},
      {"no terminator", "last", "last"},
      {"empty line", "\n", ""},
      {"TAB stays", "a\tb\n", "a\tb"},
      {"colour kept", "\x1b[31mred\x1b[0m\n", "\x1b[31mred\x1b[0m"},
      {"colour with parameters kept", "\x1b[1;38;5;208mx", "\x1b[1;38;5;208mx"},
      {"erase line dropped", "\x1b[2Kline", "line"},
      {"cursor move dropped", "a\x1b[10;20Hb", "ab"},
      {"unfinished control sequence drops the rest", "a\x1b[12", "a"},
      {"window title with BEL dropped", "\x1b]0;my title\x07text", "text"},
      {"title ended by ESC backslash", "\x1b]0;t\x1b\\text", "text"},
      {"title ended by ESC and another character", "\x1b]0;t\x1bxyz", "xyz"},
      {"unfinished title drops the rest", "ab\x1b]0;title", "ab"},
      {"title with ESC at the end", "ab\x1b]0;t\x1b", "ab"},
      {"lone ESC at the end", "ab\x1b", "ab"},
      {"ESC with another character drops just the two", "a\x1b(Bb", "aBb"},
      {"ESC with a non-ASCII character", "a\x1b\xC3\xA9z", "az"},
      {"backspace and NUL dropped", std::string("a\bb\0c", 5), "abc"},
      {"DEL and C1 controls dropped",
       "a\x7f"
       "b\xC2\x85"
       "c\xC2\x9F"
       "d",
       "abcd"},
      {"trailing spaces and tabs trimmed", "abc \t  \n", "abc"},
      {"trailing no-break and ideographic spaces trimmed", "abc\xC2\xA0\xE3\x80\x80", "abc"},
      {"leading white space kept", "  abc", "  abc"},
      {"non-ASCII UTF-8 kept",
       "gr\xC3\xBC\xC3\x9F"
       "e \xE2\x9C\x93",
       "gr\xC3\xBC\xC3\x9F"
       "e \xE2\x9C\x93"},
      {"invalid UTF-8 without a decoder",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"truncated sequence is one replacement", "a\xE2\x82", "a\xEF\xBF\xBD"},
      {"surrogate encoding is invalid", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong encoding is invalid", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(clean_output_line(c.raw), c.expected);
  }
}

TEST(CleanOutputLine, DecodesNonUtf8WithTheLegacyDecoderFirst) {
  // Code page 850: 0x81 is u-umlaut, 0x94 is o-umlaut.
  const LegacyDecoder cp850 = [](std::string_view bytes) -> std::optional<std::string> {
    // Knows only the two bytes the test needs; the others pass through unchanged.
    std::string out;
    for (char c : bytes) {
      if (c == '\x81')
        out += "\xC3\xBC";
      else if (c == '\x94')
        out += "\xC3\xB6";
      else
        out += c;
    }
    return out;
  };
  // With an empty decoder each bad byte is replaced by itself: E1 opens a longer sequence, but the
  // "e" after it cannot continue one.
  EXPECT_EQ(clean_output_line("Gr\x81\xE1"
                              "e\r\n",
                              {}),
            "Gr\xEF\xBF\xBD\xEF\xBF\xBD"
            "e");
  EXPECT_EQ(clean_output_line("Gr\x81\x94\n", cp850), "Gr\xC3\xBC\xC3\xB6");
  // Valid UTF-8 never goes through the decoder.
  EXPECT_EQ(clean_output_line("\xC3\xBC", cp850), "\xC3\xBC");
  // A decoder that gives up leaves the lossy decoding.
  const LegacyDecoder failing = [](std::string_view) { return std::nullopt; };
  EXPECT_EQ(clean_output_line("x\x81", failing), "x\xEF\xBF\xBD");
}

// The mark is added on top of the 4000 characters, so a cut line is 4002 characters long. A kept
// colour sequence uses up the limit: its 5 characters and 3996 more make 4001, so one "z" has to
// go. Trailing spaces are gone before the count, so they cannot cause a cut.
TEST(CleanOutputLine, CutsLongLinesAtFourThousandCharacters) {
  const std::string kEllipsis = " \xE2\x80\xA6";
  struct Case {
    const char* what;
    std::string raw;
    std::string expected;
  };
  const Case kCases[] = {
      {"exactly at the limit", std::string(4000, 'x'), std::string(4000, 'x')},
      {"one over", std::string(4001, 'x'), std::string(4000, 'x') + kEllipsis},
      {"10,000 characters", std::string(10000, 'y') + "\n", std::string(4000, 'y') + kEllipsis},
      {"counted in characters, not bytes",
       [] {
         // 4001 characters in 8002 bytes: one over the limit by characters, about twice the limit
         // by bytes.
         std::string s;
         for (int i = 0; i < 4001; ++i)
           s += "\xC3\xA9";
         return s;
       }(),
       [&] {
         std::string s;
         for (int i = 0; i < 4000; ++i)
           s += "\xC3\xA9";
         return s + kEllipsis;
       }()},
      {"colour sequences count", "\x1b[31m" + std::string(3996, 'z'),
       "\x1b[31m" + std::string(3995, 'z') + kEllipsis},
      {"trimmed before counting", std::string(4000, 'x') + "     ", std::string(4000, 'x')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(clean_output_line(c.raw), c.expected);
  }
}

// Plain lines skip the character filter after a scan of sixteen bytes at a time, the last block
// overlapping; one byte that needs the filter must be found wherever it sits, in lines shorter
// than a block, of one block, and of several with a tail.
TEST(CleanOutputLine, FindsTheOneByteThatNeedsFilteringAtAnyPosition) {
  // 62 different characters that pass the filter unchanged, so a lost or moved one shows in the
  // comparison.
  const std::string kText = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string kReplacement = "\xEF\xBF\xBD";
  struct Case {
    char byte;
    std::string becomes;  // in the middle of the line
  };
  // The last three must stay: the space and the tilde are the first and last printable ASCII
  // characters, right beside control characters that are dropped. C3 is the start of a two-byte
  // character, but here an ASCII character or the end of the line follows, so it is invalid like
  // the others.
  const Case kCases[] = {
      {'\x00', ""},
      {'\x01', ""},
      {'\x08', ""},
      {'\x1F', ""},
      {'\x7F', ""},
      {'\x80', kReplacement},
      {'\xC3', kReplacement},
      {'\xFF', kReplacement},
      {'\t', "\t"},
      {' ', " "},
      {'~', "~"},
  };
  // Just below, at and just above one and two blocks of sixteen, then 62 for three blocks and a
  // tail of 14.
  for (std::size_t length : {1, 15, 16, 17, 31, 32, 33, 62}) {
    const std::string plain = kText.substr(0, length);
    for (const Case& c : kCases) {
      for (std::size_t at = 0; at < plain.size(); ++at) {
        // The cast through unsigned char makes the trace show 255 for the last byte value even
        // where char is signed.
        SCOPED_TRACE(testing::Message() << "byte " << int(static_cast<unsigned char>(c.byte))
                                        << " at " << at << " of " << length);
        std::string raw = plain;
        raw[at] = c.byte;
        const bool last = at + 1 == plain.size();
        // White space at the end goes with the trimming.
        const std::string becomes = last && (c.byte == '\t' || c.byte == ' ') ? "" : c.becomes;
        const std::string expected = plain.substr(0, at) + becomes + plain.substr(at + 1);
        // The form with a line feed and the form with a scratch buffer must give the same text.
        EXPECT_EQ(clean_output_line(raw + "\n"), expected);
        std::string scratch;
        EXPECT_EQ(clean_output_line(raw, scratch), expected);
      }
    }
  }
}

// A line that reaches the reader in two pieces is cleaned as the whole line, wherever the read
// ended: inside a word of the scan, at its edge, or right before the line feed.
TEST(CleanOutputLine, GivesTheSameLinesWhereverAReadEnds) {
  const std::string stream =
      "plain line of printable text, longer than a few words\n"
      "tab\there and a colour \x1b[32mgreen\x1b[0m\n"
      "caf\xC3\xA9 \xE2\x80\xA6 and a progress 10%\r20%\r\n"
      "12345678\n"
      "\n";
  const std::vector<std::string> expected = {
      "plain line of printable text, longer than a few words",
      "tab\there and a colour \x1b[32mgreen\x1b[0m",
      "20%",  // the CR right before the line feed goes with it
      "12345678",
      "",
  };
  // Both ends are included, so one of the two reads is empty at the first and last cut. The cuts
  // also fall inside the two bytes of the accented letter and inside the colour sequences.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    LineSplitter splitter;
    std::vector<std::string> lines;
    // Shared by the lines of one pass; each result is copied into the list before the next call
    // uses the buffer again.
    std::string scratch;
    auto on_line = [&](std::string_view raw, bool) {
      lines.emplace_back(clean_output_line(raw, scratch));
    };
    splitter.feed(std::string_view(stream).substr(0, cut), on_line);
    splitter.feed(std::string_view(stream).substr(cut), on_line);
    // The stream ends in a line feed, so nothing may remain for finish() to deliver.
    splitter.finish([](std::string_view, bool) { ADD_FAILURE() << "a line was left over"; });
    EXPECT_EQ(lines, expected);
  }
}

// The line feed stays on the raw line, and only a final piece without one comes from finish().
// With "ab", "c\nd", "e\n" the first chunk waits until "c\n" completes "abc\n", and the "d" then
// waits for "e\n".
TEST(LineSplitter, CutsAtLineFeedsAcrossChunks) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;  // the last one from finish(), when there is one
  };
  const Case kCases[] = {
      {"one chunk", {"a\nb\n"}, {"a\n", "b\n"}},
      {"line split over chunks", {"ab", "c\nd", "e\n"}, {"abc\n", "de\n"}},
      {"final piece without LF", {"a\nrest"}, {"a\n", "rest"}},
      {"CR LF stays in the raw line", {"a\r", "\nb"}, {"a\r\n", "b"}},
      {"empty lines", {"\n\n"}, {"\n", "\n"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (const std::string& chunk : c.chunks)
      splitter.feed(chunk, [&](std::string_view line, bool) { lines.emplace_back(line); });
    splitter.finish([&](std::string_view line, bool) { lines.emplace_back(line); });
    EXPECT_EQ(lines, c.lines);
  }
}

// What a line keeps while it is collected is bounded, and the bound never changes the text shown:
// carriage returns split from their line feed still end the line with its text.
TEST(LineSplitter, BoundsALineWithoutChangingWhatIsShown) {
  const std::string kCut = " \xE2\x80\xA6";
  // Two of these in a row are more than the splitter keeps of one line.
  const std::string big(40'000, 'a');
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> shown;
  };
  // A carriage return at the end of a read may belong to the terminator, so the text before it has
  // to be kept until the next byte tells. Once other text follows, the old text is dropped and its
  // cut with it: "short" carries no mark. The 70,000 BEL characters clean to nothing, so only the
  // cut flag can tell that something was left out.
  const Case kCases[] = {
      {"CR LF split across reads", {"abc\r", "\n"}, {"abc"}},
      {"CR CR LF split across reads", {"abc\r", "\r\n"}, {"abc"}},
      {"CR CR LF in three reads", {"abc\r", "\r", "\n"}, {"abc"}},
      {"redraws across reads", {"10%\r", "20%\r", "30%\n"}, {"30%"}},
      {"a redraw in the same read as the text before it", {"x", "10%\r20%", "\r\n"}, {"20%"}},
      {"a long line is cut at the cap and ends with the mark",
       {big, big, "b\nnext\n"},
       {std::string(4000, 'a') + kCut, "next"}},
      {"text after a CR replaces even a cut line", {big, big, "\rshort\n"}, {"short"}},
      {"a cut line whose kept part cleans to little still shows the mark",
       {std::string(70'000, '\a'), "\n"},
       {kCut}},
      {"the rest at the end of the stream is cut too", {big, big}, {std::string(4000, 'a') + kCut}},
      {"an endless progress line keeps only its last state", {"1%\r", "2%\r", "3%\r"}, {"3%"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    LineSplitter splitter;
    std::vector<std::string> shown;
    auto on_line = [&](std::string_view raw, bool cut) {
      EXPECT_LE(raw.size(), kMaxPartialLineBytes + 2) << "more than the cap was kept";
      std::string text = clean_output_line(raw);
      // Comes after the cleaning, because it works on the text that is shown. Cleaning the long
      // line already ends it with the mark, and the expected text has it only once, so a second
      // one must not be added.
      if (cut)
        end_as_cut(text);
      shown.push_back(text);
    };
    for (const std::string& chunk : c.chunks)
      splitter.feed(chunk, on_line);
    // Uses the same callback, so the leftover line is held to the same bound and marked in the
    // same way.
    splitter.finish(on_line);
    EXPECT_EQ(shown, c.shown);
  }
}

}  // namespace
}  // namespace ostrel::runner
