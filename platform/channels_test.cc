#include "platform/channels.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/runtime_error.h"
#include "tests/support/error_of.h"
#include "tests/support/memory_file_system.h"

namespace skyrelay {
namespace {

using testing::MemoryFileSystem;

std::vector<std::string> read_all(const std::string& bytes, LineEnds ends = LineEnds::carriage_return) {
  MemoryFileSystem files;
  files.write("IN.DAT", bytes);
  Channels channels(files);
  channels.open(read_channel, "IN.DAT", FileMode::input);
  std::vector<std::string> lines;
  while (!channels.at_end(read_channel)) lines.push_back(channels.read_line(read_channel, ends));
  return lines;
}

using Lines = std::vector<std::string>;

// The run-time error the operation raises; error 0 when it raises none.
RuntimeError failure_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const RuntimeError& error) {
    return error;
  }
  return RuntimeError(0);
}

TEST(LineReading, FollowsTheLineEndRules) {
  struct Case {
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"abc\r\ndef\r\n", {"abc", "def"}},
      {"abc\ndef\r\n", {"abc\ndef"}},
      {"abc\rdef", {"abc", "def"}},
      {"abc\n\rdef\r", {"abc\n\rdef"}},
      {"abc", {"abc"}},
      {"", {}},
      {std::string("a\0b\r\n\0", 6), {"ab"}},
      {"abc\r\n\x1a"
       "def\r\n",
       {"abc"}},
      {"ab\x1a"
       "cd",
       {"ab"}},
      {"\r\n\r\n", {"", ""}},
      {"\x80\xff\r\n", {"\x80\xff"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_all(c.bytes), c.lines) << ::testing::PrintToString(c.bytes);
}

TEST(LineReading, ALineFeedOnItsOwnEndsALineOnlyWhenAskedTo) {
  struct Case {
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"abc\r\ndef\r\n", {"abc", "def"}},
      {"abc\ndef\n", {"abc", "def"}},
      {"abc\rdef\r", {"abc", "def"}},
      {"abc\ndef\r\nghi\rjkl", {"abc", "def", "ghi", "jkl"}},
      {"\n\n", {"", ""}},
      {"abc\r\n\ndef", {"abc", "", "def"}},
      {std::string("a\0\nb", 4), {"a", "b"}},
      {"abc\n\x1a"
       "def\n",
       {"abc"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_all(c.bytes, LineEnds::carriage_return_or_line_feed), c.lines) << ::testing::PrintToString(c.bytes);
}

TEST(LineReading, ReadingPastTheEndAndMissingFilesRaise) {
  MemoryFileSystem files;
  files.write("ONE.DAT", "x\r\n");
  Channels channels(files);
  channels.open(read_channel, "ONE.DAT", FileMode::input);
  EXPECT_EQ(channels.read_line(read_channel), "x");
  try {
    channels.read_line(read_channel);
    FAIL();
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), 62);
  }
  try {
    channels.open(write_channel, "NONE.DAT", FileMode::input);
    FAIL();
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), 53);
  }
}

TEST(LineReading, AMegabyteLineComesBackWhole) {
  const std::string line(1 << 20, 'W');
  EXPECT_EQ(read_all(line + "\r\nnext"), (Lines{line, "next"}));
}

// The file is read by blocks of 64 KiB; a line end at the edge of one,
// split over two or with NULs on either side, ends its line as anywhere,
// and a carriage return after a line feed stays in the line there too.
TEST(LineReading, ALineEndAtTheEdgeOfABlockIsSeen) {
  constexpr std::size_t block = 64 * 1024;
  struct Case {
    std::string line_end;
    std::string kept_in_line;
    Lines after;
  };
  const Case cases[] = {
      {"\r\n", "", {"next"}},
      {std::string("\r\0\n", 3), "", {"next"}},
      {std::string("\0\r\n", 3), "", {"next"}},
      {"\r", "", {"next"}},
      {"\n\r\n", "\n\r\nnext", {}},
  };
  for (const Case& c : cases) {
    for (std::size_t before_edge = 0; before_edge < 4; ++before_edge) {
      SCOPED_TRACE(::testing::PrintToString(c.line_end) + " " + std::to_string(before_edge) + " bytes before the edge");
      const std::string line(block - before_edge, 'W');
      Lines expected{line + c.kept_in_line};
      expected.insert(expected.end(), c.after.begin(), c.after.end());
      EXPECT_EQ(read_all(line + c.line_end + "next\r\n"), expected);
    }
  }
}

struct Piece {
  std::string text;
  bool inside_line;
  bool operator==(const Piece&) const = default;
};

std::vector<Piece> read_pieces(const std::string& bytes, std::size_t longest) {
  MemoryFileSystem files;
  files.write("IN.DAT", bytes);
  Channels channels(files);
  channels.open(read_channel, "IN.DAT", FileMode::input);
  std::vector<Piece> pieces;
  while (!channels.at_end(read_channel)) {
    std::string text = channels.read_line(read_channel, longest);
    pieces.push_back({std::move(text), channels.inside_line(read_channel)});
  }
  return pieces;
}

TEST(LineReading, ALongLineComesInPiecesThatEndWhereTheLineEnds) {
  struct Case {
    std::string bytes;
    std::vector<Piece> pieces;
  };
  const Case cases[] = {
      {"abcdefghij\r\nxy", {{"abcd", true}, {"efgh", true}, {"ij", false}, {"xy", false}}},
      {"abcd\r\nxy", {{"abcd", false}, {"xy", false}}},
      {"abcdefgh", {{"abcd", true}, {"efgh", false}}},
      {"abcd\rxy", {{"abcd", false}, {"xy", false}}},
      // A CR right after an LF belongs to the line, also across pieces.
      {"abc\n\rdefg\r", {{"abc\n", true}, {"\rdef", true}, {"g", false}}},
      {std::string("abcd\0\0\r\n", 8), {{"abcd", false}}},
      {std::string("ab\0cdef\0gh", 11), {{"abcd", true}, {"efgh", false}}},
      {"abcd\x1a"
       "efgh",
       {{"abcd", false}}},
      {"abcdef\x1a"
       "gh",
       {{"abcd", true}, {"ef", false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_pieces(c.bytes, 4), c.pieces) << c.bytes;
}

// Whatever the bytes, the pieces of each line put together are the line.
TEST(LineReading, PiecesPutTogetherAreTheWholeLines) {
  const std::string alphabet("ab\r\n\0\x1a", 6);
  std::uint32_t seed = 1994;
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    seed = seed * 1103515245 + 12345;
    const std::size_t length = seed % 40;
    for (std::size_t k = 0; k < length; ++k) {
      seed = seed * 1103515245 + 12345;
      const std::uint32_t pick = (seed >> 16) % 16;
      bytes += pick < alphabet.size() ? alphabet[pick] : 'x';
    }
    for (std::size_t longest = 1; longest <= 5; ++longest) {
      Lines joined;
      bool continues = false;
      for (const Piece& piece : read_pieces(bytes, longest)) {
        ASSERT_LE(piece.text.size(), longest);
        ASSERT_TRUE(!piece.inside_line || piece.text.size() == longest);
        if (continues) {
          joined.back() += piece.text;
        } else {
          joined.push_back(piece.text);
        }
        continues = piece.inside_line;
      }
      ASSERT_FALSE(continues);
      ASSERT_EQ(joined, read_all(bytes)) << "longest " << longest;
    }
  }
}

// Runs of bytes that no rule looks at are taken by the word; a line end,
// a NUL or a Ctrl-Z at any place of a word, followed by a carriage return
// (which a line feed before it keeps in the line), must still be seen, and
// bytes that differ from them in one bit must not be taken for them.
TEST(LineReading, ARuleByteIsSeenAtEveryPlaceOfALongRun) {
  const std::string tail =
      "\x0c\x0e\x1b\x8d\x01"
      "BCDEFGHIJ";
  for (const char byte : {'\r', '\n', '\0', '\x1a'}) {
    for (std::size_t offset = 0; offset < 24; ++offset) {
      SCOPED_TRACE(::testing::PrintToString(std::string(1, byte)) + " at " + std::to_string(offset));
      const std::string head(offset, 'A');
      Lines expected;
      switch (byte) {
        case '\r':
          expected = {head, "", tail};
          break;
        case '\n':
          expected = {head + "\n\r" + tail};
          break;
        case '\0':
          expected = {head, tail};
          break;
        default:
          if (offset > 0) expected = {head};
      }
      EXPECT_EQ(read_all(head + byte + '\r' + tail + "\r\n"), expected);
    }
  }
}

// Control bytes that no rule looks at (a tab, a form feed, the bytes
// beside Ctrl-Z) stay in the line wherever they stand, also just before
// the line end in the same eight bytes, and do not hide that end.
TEST(LineReading, OtherControlBytesStayInTheLineAndHideNoLineEnd) {
  for (const char control : {'\t', '\x01', '\x0c', '\x19', '\x1b', '\x1f'}) {
    for (std::size_t length = 1; length < 20; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        SCOPED_TRACE(::testing::PrintToString(std::string(1, control)) + " at " + std::to_string(at) + " of " +
                     std::to_string(length));
        std::string line(length, 'A');
        line[at] = control;
        EXPECT_EQ(read_all(line + "\r\n" + line + "\r\nZ\r\n"), (Lines{line, line, "Z"}));
      }
    }
  }
}

TEST(FileWriting, LinesEndInCrLfAndZonesPadWithoutMargin) {
  MemoryFileSystem files;
  Channels channels(files);
  channels.open(write_channel, "OUT.DAT", FileMode::output);
  channels.print(write_channel, PrintList("Comm Port   : ").text("COM1:").zone().text("Baud"), Ending::line_end);
  channels.write_line(write_channel, " ");
  channels.close(write_channel);
  EXPECT_EQ(files.contents("OUT.DAT"), "Comm Port   : COM1:         Baud\r\n \r\n");
}

TEST(FileWriting, ALineEndSplitOverTwoWritesStillStartsAtColumnOne) {
  MemoryFileSystem files;
  Channels channels(files);
  channels.open(write_channel, "CAP.DAT", FileMode::output);
  channels.write_bytes(write_channel, "line\r");
  channels.write_bytes(write_channel, "\n");
  channels.print(write_channel, PrintList("A").zone().text("B"), Ending::line_end);
  channels.write_bytes(write_channel, "\n");
  channels.print(write_channel, PrintList("C").zone().text("D"), Ending::stay);
  channels.close(write_channel);
  // A line feed without a carriage return before it is a character.
  EXPECT_EQ(files.contents("CAP.DAT"), "line\r\nA" + std::string(13, ' ') + "B\r\n\nC" + std::string(12, ' ') + "D");
}

TEST(FileWriting, AppendKeepsWhatWasThereAndOutputEmpties) {
  MemoryFileSystem files;
  files.write("SR.LOG", "old\r\n");
  files.write("OUT.DAT", "old\r\n");
  Channels channels(files);
  channels.open(log_channel, "SR.LOG", FileMode::append);
  channels.open(write_channel, "OUT.DAT", FileMode::output);
  channels.write_line(log_channel, "new");
  channels.write_line(write_channel, "new");
  channels.close_all();
  EXPECT_EQ(files.contents("SR.LOG"), "old\r\nnew\r\n");
  EXPECT_EQ(files.contents("OUT.DAT"), "new\r\n");
}

TEST(FileWriting, ChannelRulesAreEnforced) {
  MemoryFileSystem files;
  Channels channels(files);
  channels.open(write_channel, "A.DAT", FileMode::output);
  EXPECT_THROW(channels.open(write_channel, "B.DAT", FileMode::output), RuntimeError);
  EXPECT_THROW(channels.open(1, "B.DAT", FileMode::output), RuntimeError);
  channels.close(read_channel);  // not open: nothing happens
  channels.close(write_channel);
  channels.close(write_channel);
  EXPECT_THROW(channels.remove("MISSING.DAT"), RuntimeError);
}

TEST(FileWriting, AFileOpenOnOneChannelCannotBeOpenedOnAnother) {
  MemoryFileSystem files;
  files.write("TEMP.DAT", "report\r\n");
  Channels channels(files);
  channels.open(read_channel, "TEMP.DAT", FileMode::input);
  try {
    channels.open(write_channel, "temp.dat", FileMode::output);
    FAIL();
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), 55);
  }
  EXPECT_EQ(channels.read_line(read_channel), "report");
  channels.close(read_channel);
  channels.open(write_channel, "TEMP.DAT", FileMode::output);
}

TEST(FileWriting, AFullDiskIsReportedAndWhatFitStays) {
  MemoryFileSystem files;
  files.fail_write_after("CAP.DAT", 4, 61);
  Channels channels(files);
  channels.open(write_channel, "CAP.DAT", FileMode::output);
  channels.write_bytes(write_channel, "abcdef");
  // Raised when the block goes out.
  try {
    channels.flush();
    FAIL();
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), 61);
    EXPECT_EQ(error.detail().doing, "Writing");
  }
  EXPECT_EQ(files.contents("CAP.DAT"), "abcd");
  // Nothing that failed is offered again.
  channels.flush();
  channels.close(write_channel);
  EXPECT_EQ(files.contents("CAP.DAT"), "abcd");
}

TEST(FileWriting, AFileOpenUnderAnyOtherNameCannotBeOpenedAgain) {
  MemoryFileSystem files;
  files.write("TEMP.DAT", "report\r\n");
  Channels channels(files);
  channels.open(read_channel, "TEMP.DAT", FileMode::input);
  channels.open(log_channel, "SR.LOG", FileMode::append);
  const std::pair<const char*, FileMode> attempts[] = {
      {"./TEMP.DAT", FileMode::output}, {"SUB/../TEMP.DAT", FileMode::output}, {"/BBS/TEMP.DAT", FileMode::replace},
      {"./SR.LOG", FileMode::replace},  {"sr.log", FileMode::output},
  };
  for (const auto& [name, mode] : attempts) {
    EXPECT_EQ(testing::error_of([&] { channels.open(write_channel, name, mode); }), 55) << name;
  }
  EXPECT_EQ(channels.read_line(read_channel), "report");
  EXPECT_EQ(files.names(), (std::vector<std::string>{"SR.LOG", "TEMP.DAT"}));
}

// Counts the writes that reach the files.
class CountingFileSystem : public MemoryFileSystem {
 public:
  std::unique_ptr<OutputFile> open_append(const std::string& name) override {
    return std::make_unique<Counted>(MemoryFileSystem::open_append(name), writes);
  }
  std::unique_ptr<OutputFile> open_output(const std::string& name) override {
    return std::make_unique<Counted>(MemoryFileSystem::open_output(name), writes);
  }
  using MemoryFileSystem::open_replacement;
  std::unique_ptr<OutputFile> open_replacement(const std::string& name, const std::string& new_file_name) override {
    return std::make_unique<Counted>(MemoryFileSystem::open_replacement(name, new_file_name), writes);
  }
  int writes = 0;

 private:
  struct Counted : OutputFile {
    Counted(std::unique_ptr<OutputFile> file_in, int& writes_in) : file(std::move(file_in)), count(writes_in) {}
    void write(std::string_view bytes) override {
      ++count;
      file->write(bytes);
    }
    void close() override { file->close(); }
    std::uint64_t bytes_taken() const override { return file->bytes_taken(); }
    std::unique_ptr<OutputFile> file;
    int& count;
  };
};

// A program killed at any point leaves every line it finished in the log.
TEST(FileWriting, EachLineReachesTheFileInOneWriteWhenItIsComplete) {
  CountingFileSystem files;
  Channels channels(files);
  channels.open(log_channel, "SR.LOG", FileMode::append);
  channels.print(log_channel, PrintList("Retrying the call - attempt #").number(2).text("of").number(3),
                 Ending::line_end);
  EXPECT_EQ(files.contents("SR.LOG"), "Retrying the call - attempt # 2 of 3 \r\n");
  EXPECT_EQ(files.writes, 1);
  channels.write_line(log_channel, "Program ending");
  EXPECT_EQ(files.contents("SR.LOG"), "Retrying the call - attempt # 2 of 3 \r\nProgram ending\r\n");
  EXPECT_EQ(files.writes, 2);
}

// The scratch file, the captures and the reports' new copies go out by
// the block: nothing of a line until the block is full, the channel is
// closed or committed, or the run flushes before a wait.
TEST(FileWriting, FilesOtherThanTheLogAreWrittenByTheBlock) {
  struct Case {
    const char* name;
    FileMode mode;
  };
  for (const Case& c : {Case{"TEMP.DAT", FileMode::output}, Case{"CMH2.DAT", FileMode::replace}}) {
    SCOPED_TRACE(c.name);
    CountingFileSystem files;
    Channels channels(files);
    channels.open(write_channel, c.name, c.mode);
    const std::string line(99, 'x');
    for (int i = 0; i < 700; ++i) channels.write_line(write_channel, line);
    // 700 lines of 101 bytes: the block went out once it held 64 KiB.
    EXPECT_EQ(files.writes, 1);
    channels.write_line(write_channel, "last");
    EXPECT_EQ(files.writes, 1);
    if (c.mode == FileMode::replace) {
      channels.commit(write_channel);
    } else {
      channels.flush();
      EXPECT_EQ(files.writes, 2);
      channels.close(write_channel);
    }
    EXPECT_EQ(files.writes, 2);
    EXPECT_EQ(files.contents(c.name).size(), 700 * 101 + 6);
    EXPECT_TRUE(files.contents(c.name).ends_with(line + "\r\nlast\r\n"));
  }
}

// Each step writes under its own section; the disk fills at a chosen byte.
// The failure is reported in the section of the step whose bytes did not
// fit, as though every step had written its own, and the report's old
// copy stays when its last block fails at the commit.
TEST(FileWriting, ABlockThatFailsIsReportedInTheSectionOfTheStepThatWroteIt) {
  struct Case {
    std::size_t fits;
    int section;
  };
  // Three steps: 10 bytes in section 100, 10 in 200, 10 in 100 again.
  const Case cases[] = {{0, 100}, {9, 100}, {10, 200}, {19, 200}, {20, 100}, {29, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fits);
    MemoryFileSystem files;
    files.write("CMH2.DAT", "yesterday\r\n");
    files.fail_write_after("CMH2.DAT", c.fits, error_number::disk_full);
    Channels channels(files);
    int section = 0;
    channels.keep_sections_from(&section);
    channels.open(write_channel, "CMH2.DAT", FileMode::replace);
    for (int step : {100, 200, 100}) {
      section = step;
      channels.write_line(write_channel, "12345678");
    }
    section = 999;
    const RuntimeError error = failure_of([&] { channels.commit(write_channel); });
    EXPECT_EQ(error.number(), error_number::disk_full);
    EXPECT_EQ(error.detail().doing, "Writing");
    EXPECT_EQ(section, c.section);
    channels.close_all();
    EXPECT_EQ(files.contents("CMH2.DAT"), "yesterday\r\n");
    EXPECT_EQ(files.names(), (std::vector<std::string>{"CMH2.DAT"}));
  }
}

// Before a wait every file is offered what it holds, also after another
// failed; the first failure is the one raised.
TEST(FileWriting, AFlushOffersEveryFileItsBytes) {
  MemoryFileSystem files;
  files.fail_write_after("TEMP.DAT", 0, error_number::disk_full);
  Channels channels(files);
  channels.open(write_channel, "TEMP.DAT", FileMode::output);
  channels.open(read_channel, "CMHL.DAT", FileMode::output);
  channels.write_line(write_channel, "scratch");
  channels.write_line(read_channel, "capture");
  EXPECT_EQ(failure_of([&] { channels.flush(); }).detail().name, "TEMP.DAT");
  EXPECT_EQ(files.contents("CMHL.DAT"), "capture\r\n");
  channels.flush();
  channels.close_all();
  EXPECT_EQ(files.contents("TEMP.DAT"), "");
}

// A capture from a slow peer: bytes come between waits. The waits write
// them once a wait found them held a second before, not at every wait;
// a block that fills, and the close, write at once.
TEST(FileWriting, WaitsWriteWhatTheyHeldForASecond) {
  struct Step {
    std::string bytes;  // written before the wait
    Millis wait_at;     // the real clock at the wait
    std::size_t on_file;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"held a second from the first wait that found it",
       {{"a", 0, 0}, {"b", 999, 0}, {"c", 1000, 3}, {"", 5000, 3}, {"d", 5000, 3}, {"", 6000, 4}}},
      {"a wait with nothing held starts no second",
       {{"", 0, 0}, {"a", 900, 0}, {"", 1000, 0}, {"", 1899, 0}, {"", 1900, 1}}},
      {"a full block goes out without waiting",
       {{"a", 0, 0},
        {std::string(64 * 1024, 'x'), 10, 64 * 1024 + 1},
        {"b", 20, 64 * 1024 + 1},
        {"", 1019, 64 * 1024 + 1},
        {"", 1020, 64 * 1024 + 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem files;
    Channels channels(files);
    channels.open(write_channel, "CMHL.DAT", FileMode::output);
    for (const Step& step : c.steps) {
      channels.write_bytes(write_channel, step.bytes);
      channels.flush_at_wait(step.wait_at);
      EXPECT_EQ(files.contents("CMHL.DAT").size(), step.on_file) << "at " << step.wait_at;
    }
    channels.write_bytes(write_channel, "z");
    channels.close(write_channel);
    EXPECT_TRUE(files.contents("CMHL.DAT").ends_with("z"));
  }
}

TEST(FileWriting, AReplacementIsPutInPlaceOnlyWhenCommitted) {
  MemoryFileSystem files;
  files.write("CMH2.DAT", "yesterday\r\n");
  files.write("OH2.DAT", "yesterday\r\n");
  Channels channels(files);
  channels.open(write_channel, "CMH2.DAT", FileMode::replace);
  channels.write_line(write_channel, "today");
  EXPECT_EQ(files.contents("CMH2.DAT"), "yesterday\r\n");
  channels.commit(write_channel);
  EXPECT_EQ(files.contents("CMH2.DAT"), "today\r\n");
  channels.open(write_channel, "OH2.DAT", FileMode::replace);
  channels.write_line(write_channel, "today");
  channels.close(write_channel);
  channels.open(write_channel, "NEW.DAT", FileMode::replace);
  channels.close_all();
  EXPECT_EQ(files.contents("OH2.DAT"), "yesterday\r\n");
  EXPECT_EQ(files.names(), (std::vector<std::string>{"CMH2.DAT", "OH2.DAT"}));
}

}  // namespace
}  // namespace skyrelay
