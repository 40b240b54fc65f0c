/*
 * Checks how extract_program picks one program out of downloaded bytes, given the name of the
 * running program. Inputs are either raw bytes or archives that make_archive builds in memory,
 * with elf() supplying contents that pass for programs. Successful results are compared by
 * content, so each fake program carries its own marker; failures are compared by their whole
 * message.
 */
#include "updater/artefact.h"

#include <gtest/gtest.h>

#include "archive_builder.h"
#include "test_support.h"

namespace ostrel::updater {
namespace {

using testing::ArchiveKind;
using testing::Bytes;
using testing::make_archive;
using testing::to_bytes;

// Two different small ELF files: the only thing the extractor looks at is the ELF header.
Bytes elf(const std::string& marker) {
  // The literal is split because a hex escape takes every hex digit that follows: in "\x7fELF" the
  // E would become part of the escape.
  return to_bytes(
      "\x7f"
      "ELF" +
      marker);
}

// Comparing as text makes a failed check print readable markers instead of lists of byte values.
std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(ArtefactTest, APlainProgramIsTheProgram) {
  const auto program = extract_program(elf("plain"), "ostrel");
  ASSERT_TRUE(program.has_value()) << program.error().message;
  EXPECT_EQ(text_of(*program), text_of(elf("plain")));
}

TEST(ArtefactTest, FindsTheProgramInsideEachArchiveKind) {
  for (const auto kind :
       {ArchiveKind::zip, ArchiveKind::tar_gz, ArchiveKind::tar_xz, ArchiveKind::tar}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // The README has no ELF header, which leaves one candidate, although it sits in a subdirectory
    // and its name has a suffix.
    const auto artefact = make_archive(kind, {{"ostrel-0.5.0/README", to_bytes("read me")},
                                              {"ostrel-0.5.0/ostrel.AppImage", elf("new")}});
    const auto program = extract_program(artefact, "ostrel");
    ASSERT_TRUE(program.has_value()) << program.error().message;
    EXPECT_EQ(text_of(*program), text_of(elf("new")));
  }
}

TEST(ArtefactTest, PrefersTheProgramNamedLikeTheRunningOne) {
  // The wanted program stands between two others, so taking simply the first or the last one would
  // fail here.
  const auto artefact = make_archive(
      ArchiveKind::zip,
      {{"bin/helper", elf("helper")}, {"bin/ostrel", elf("main")}, {"bin/other", elf("other")}});
  const auto program = extract_program(artefact, "ostrel");
  ASSERT_TRUE(program.has_value()) << program.error().message;
  EXPECT_EQ(text_of(*program), text_of(elf("main")));
}

TEST(ArtefactTest, ExplainsArtefactsWithoutOneProgram) {
  struct Case {
    const char* name;
    Bytes artefact;
    const char* message;
  };
  // Several programs without a matching name are an error, not a reason to guess; empty input gets
  // the same message as a web page.
  const Case kCases[] = {
      {"two programs, neither named",
       make_archive(ArchiveKind::tar_gz, {{"a", elf("a")}, {"b", elf("b")}}),
       "The update archive holds several programs and none is named ostrel"},
      {"no program", make_archive(ArchiveKind::zip, {{"README", to_bytes("text")}}),
       "The update archive holds no program"},
      {"not an archive", to_bytes("<html>a web page</html>"),
       "The update is neither a program nor a ZIP or tar archive holding one"},
      {"empty", Bytes{}, "The update is neither a program nor a ZIP or tar archive holding one"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto program = extract_program(c.artefact, "ostrel");
    ASSERT_FALSE(program.has_value());
    EXPECT_EQ(program.error().message, c.message);
  }
}

}  // namespace
}  // namespace ostrel::updater
