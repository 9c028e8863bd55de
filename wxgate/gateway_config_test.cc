/*
 * Feeds small INI texts to read_config and checks both what it took and what it refused. The
 * fixture registers the file kind of source and hands each text over with one fixed directory, so
 * paths and findings can be compared exactly. One test reads a whole valid file and looks its
 * sections up by request; two tables pair a bad text with the one finding it must give, as
 * finding_text words it. The last test adds keys and a source kind to the registry before reading,
 * since the reader judges lines by what is registered then.
 */
#include "wxgate/gateway_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "wxgate/file_source.h"

namespace wxgate {
namespace {

// Every read fails, yet the valid configuration below must give no findings: a file source is made
// without its file having to be readable.
class NoFiles final : public TextFiles {
 public:
  FileText read(const std::string&, std::size_t) const override { return {std::nullopt, "none here"}; }
};

class ConfigTest : public ::testing::Test {
 protected:
  // Runs after both members are built. Since files_ is declared before registry_, it is also
  // destroyed after it.
  ConfigTest() { register_file_source(registry_, files_); }
  ConfigReading read(const std::string& text) { return read_config(text, registry_, "/etc/wxgate"); }

  NoFiles files_;
  SourceRegistry registry_;
};

// Covers defaults, case folding, comments, a CRLF blank line and the joining of relative paths in
// a single text, because a slip in any of them shows up as a finding or a wrong value.
TEST_F(ConfigTest, ReadsServiceKeysAndRequestSections) {
  ConfigReading reading = read(
      "; a comment\n"
      "[service]\n"
      "listen = [::1]:7000\n"
      "max_sessions = 10\n"
      "case = asis\n"
      "access_code = kqvk\n"
      "user = wxgate\n"
      "\r\n"
      "[metro CMH]\n"
      "source = file /srv/wx/cmh.txt\n"
      "source = file local/cmh.txt\n"
      "[FP oh]\n"
      "source = file oh.txt ; inline comment\n"
      "[metro \"NEW YOR\"]\n"
      "source = file ny.txt\n");
  EXPECT_THAT(reading.findings, ::testing::IsEmpty());
  const ServiceSettings& service = reading.config.service;
  EXPECT_EQ(service.listen, "[::1]:7000");
  EXPECT_EQ(service.max_sessions, 10);
  EXPECT_FALSE(service.upper_case);
  // The code was written kqvk, so the reader folds it to upper case. An absent code would compare
  // unequal here, not crash.
  EXPECT_EQ(service.access_code, "KQVK");
  EXPECT_EQ(service.user, "wxgate");
  EXPECT_EQ(service.idle_seconds, 120);  // the default kept

  const RequestSection* cmh = reading.config.section_for({farend::RequestKind::metro, "CMH"});
  ASSERT_NE(cmh, nullptr);
  EXPECT_EQ(cmh->line, 9);
  ASSERT_EQ(cmh->sources.size(), 2u);
  EXPECT_EQ(cmh->sources[0].line, 10);
  // An absolute path stays as written, while local/cmh.txt below is put under the directory given
  // to read_config. The cast throws if the source is of another type.
  EXPECT_EQ(dynamic_cast<FileSource&>(*cmh->sources[0].source).path(), "/srv/wx/cmh.txt");
  EXPECT_EQ(dynamic_cast<FileSource&>(*cmh->sources[1].source).path(), "/etc/wxgate/local/cmh.txt");

  // Written as [FP oh]: the keyword is taken in either case and the state is folded to OH. The
  // path checked below also shows that the inline comment and the blank before it are cut off.
  const RequestSection* oh = reading.config.section_for({farend::RequestKind::state_forecast, "OH"});
  ASSERT_NE(oh, nullptr);
  EXPECT_EQ(dynamic_cast<FileSource&>(*oh->sources[0].source).path(), "/etc/wxgate/oh.txt");
  EXPECT_NE(reading.config.section_for({farend::RequestKind::metro, "NEW YOR"}), nullptr);
  // The whole area must match; NEW is not found by way of NEW YOR.
  EXPECT_EQ(reading.config.section_for({farend::RequestKind::metro, "NEW"}), nullptr);
}

// Each bad line is judged on its own, with its number, and the others are read.
TEST_F(ConfigTest, JudgesEveryBadLine) {
  struct Case {
    std::string line;
    std::string problem;
  };
  // The expected text is the offending line, a colon and the problem. A key without a value is
  // shown with its equals sign and a blank, hence "listen = : no value", and an indented line is
  // shown without its indent.
  const std::vector<Case> cases = {
      {"max_sessions = 0", "max_sessions = 0: not a whole number from 1 to 4096"},
      {"max_sessions = 12x", "max_sessions = 12x: not a whole number from 1 to 4096"},
      {"idle_seconds = 1", "idle_seconds = 1: not a whole number from 5 to 86400"},
      {"listen = 127.0.0.1", "listen = 127.0.0.1: not HOST:PORT (127.0.0.1:6402, [::1]:6402)"},
      {"listen = 127.0.0.1:70000", "listen = 127.0.0.1:70000: the port is not a number from 0 (any free one) to 65535"},
      {"listen = localhost:6402",
       "listen = localhost:6402: the host is not a numeric IPv4 address nor an IPv6 address in brackets"},
      {"listen = ::1:6402",
       "listen = ::1:6402: the host is not a numeric IPv4 address nor an IPv6 address in brackets"},
      {"case = lower", "case = lower: neither upper nor asis"},
      {"access_code = KQ-VK", "access_code = KQ-VK: not 1 to 16 letters and digits"},
      {"user = root", "user = root: the gateway never runs as root"},
      {"user = Bad Name", "user = Bad Name: not a user name (lower-case letters, digits, '_' and '-')"},
      {"cache = var/cache", "cache = var/cache: not an absolute path"},
      {"colour = blue", "colour = blue: not a key of [service]"},
      {"listen =", "listen = : no value"},
      {"just words", "just words: neither a [section] nor key = value"},
      {"  case = asis", "case = asis: an indented line; write each key at the start of its line"},
      {"url: http://x = y", "url: http://x = y: a key with ':' in it; write key = value"},
      {"[service", "[service: a [section] without its ']'"},
      {"[service]", "[service]: a second [service]; the first is at line 1"},
  };
  for (const Case& c : cases) {
    ConfigReading reading = read("[service]\nanswer_seconds = 20\n" + c.line + "\n");
    // An ASSERT, since the lines after it index findings[0]. Exactly one finding also means that
    // the good lines drew none.
    ASSERT_EQ(reading.findings.size(), 1u) << c.line;
    EXPECT_EQ(reading.findings[0].line, 3) << c.line;
    EXPECT_EQ(finding_text(reading.findings[0]), "line 3: " + c.problem);
  }
}

TEST_F(ConfigTest, JudgesRequestSections) {
  struct Case {
    std::string text;
    std::string finding;
  };
  // One mistake must give one finding. A refused header does not also complain of a missing
  // source, and a source line that was refused still counts as one. A missing source is reported
  // at the header's line with the request in upper case, while a refused header is quoted as
  // typed. An overlong line is quoted by its first 40 characters only.
  const std::vector<Case> cases = {
      {"[metro CMH]\n", "line 1: [METRO CMH]: no source line"},
      {"[metro CMH]\nsource = file a\nsource = ftp x\n", "line 3: source = ftp x: not a kind of source (file)"},
      {"[metro CMH]\nsource = file\n", "line 2: source = file : no PATH after file"},
      {"[metro CMH]\nsource = file a\ntitle = x\n", "line 3: title = x: not a key of a request section"},
      {"[metro NEW YOR]\n", "line 1: [metro NEW YOR]: an area with blanks goes in quotes: [metro \"NEW YOR\"]"},
      {"[metro TOOLONGX]\n", "line 1: [metro TOOLONGX]: the area is not 1 to 7 letters, digits and inner blanks"},
      {"[fp OHIO12]\n", "line 1: [fp OHIO12]: the state is not 1 to 5 letters, digits and inner blanks"},
      {"[metro ../x]\n", "line 1: [metro ../x]: the area is not 1 to 7 letters, digits and inner blanks"},
      {"[metro]\n", "line 1: [metro]: the area is not 1 to 7 letters, digits and inner blanks"},
      {"[weather CMH]\n", "line 1: [weather CMH]: not [service], [metro AREA] nor [fp STATE]"},
      {"[metro CMH]\nsource = file a\n[METRO cmh]\nsource = file b\n",
       "line 3: [METRO cmh]: the same request as line 1"},
      {"source = file a\n", "line 1: source = file a: a key before any [section]"},
      {"[service]\n" + std::string(200, 'x') + " = 1\n",
       "line 2: " + std::string(40, 'x') + ": longer than 198 characters"},
  };
  for (const Case& c : cases) {
    ConfigReading reading = read(c.text);
    ASSERT_EQ(reading.findings.size(), 1u) << c.text;
    EXPECT_EQ(finding_text(reading.findings[0]), c.finding);
  }
}

TEST_F(ConfigTest, RegisteredKeysAndKindsNeedNoChangeToTheReader) {
  // A key's check returns the problem, or an empty string to accept the value. The 14 characters
  // of the agent below pass; three or fewer would be "short".
  registry_.add_service_key("user_agent",
                            [](std::string_view v) -> std::string { return v.size() > 3 ? "" : "short"; });
  registry_.add_section_key("periods", [](std::string_view v) -> std::string { return v == "0" ? "none" : ""; });
  std::string seen_agent;
  registry_.add_kind("echo", [&](std::string_view args, const SourceSettings& settings) -> MadeSource {
    // at() throws when the key has not been read, so making this source before [service] at the
    // end of the text would fail the test right here.
    seen_agent = settings.service.extra.at("user_agent");
    if (args != "yes") return {nullptr, "say yes"};
    return {std::make_shared<FileSource>("unused", files_), ""};
  });
  // The source comes before the key it reads: sources are made at the end.
  ConfigReading reading = read(
      "[metro CMH]\nsource = echo yes\nperiods = 4\nsource = echo no\n"
      "[fp OH]\nsource = file oh.txt\nperiods = 0\n"
      "[service]\nuser_agent = me@example.com\n");
  EXPECT_EQ(seen_agent, "me@example.com");
  ASSERT_EQ(reading.findings.size(), 2u);
  EXPECT_EQ(finding_text(reading.findings[0]), "line 4: source = echo no: say yes");
  EXPECT_EQ(finding_text(reading.findings[1]), "line 7: periods = 0: none");
  EXPECT_EQ(reading.config.sections[0].extra.at("periods"), "4");
  EXPECT_EQ(reading.config.service.extra.at("user_agent"), "me@example.com");
}

}  // namespace
}  // namespace wxgate
