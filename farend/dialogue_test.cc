/*
 * Plays callers against a Dialogue and compares the replies byte for byte, with echo, blank lines
 * and prompt included. Reports come from a map in memory, and time is a value handed in, so no
 * test waits or depends on a clock. Each dialogue is opened before it is fed, because open() sets
 * the state that the replies depend on.
 */
#include "farend/dialogue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace farend {
namespace {

using namespace std::chrono_literals;

// Looks reports up by the request's text, such as "FP OH". Only report() adds to asked; knows()
// leaves no trace there.
class MapReports final : public ReportSource {
 public:
  std::optional<std::string> report(const Request& request, Nanos) override {
    asked.push_back(request_text(request));
    auto found = reports.find(request_text(request));
    if (found == reports.end()) return std::nullopt;
    return found->second;
  }
  bool knows(const Request& request) override { return reports.count(request_text(request)) > 0; }

  // There is a "METRO NEW YOR" but no "METRO NEW", which is what brings out the note about the
  // first word.
  std::map<std::string, std::string> reports = {
      {"METRO CMH", "CMH REPORT\r\n"}, {"FP OH", "OH REPORT\r\n"}, {"METRO NEW YOR", "NY REPORT\r\n"}};
  std::vector<std::string> asked;
};

// Feeds the text and gathers the text of every reply.
std::string replies_to(Dialogue& dialogue, std::string_view text, Nanos now = 0s) {
  std::string out;
  for (char c : text) {
    if (auto reply = dialogue.receive_char(c, now)) out += reply->text();
  }
  return out;
}

TEST(DialogueTest, OpensWithTheGreetingAndItsPrompt) {
  MapReports reports;
  Dialogue dialogue({}, reports);
  EXPECT_EQ(dialogue.open(0s), greeting() + " >");
  DialogueConfig silent;
  silent.prompt = false;
  Dialogue without_prompt(silent, reports);
  EXPECT_EQ(without_prompt.open(0s), greeting());
}

TEST(DialogueTest, AnswersEachRequest) {
  struct Case {
    std::string sent;
    std::string answer;
    bool ends_call;
  };
  // Every case is fed at 150 seconds, hence the 3 minutes after FP. The echo keeps case and blanks
  // as typed, while the lookup uses the trimmed upper-case key.
  const std::vector<Case> cases = {
      {"METRO CMH\r", "METRO CMH\r\nCMH REPORT\r\n\r\n >", false},
      {"metro  cmh \r\n", "metro  cmh \r\nCMH REPORT\r\n\r\n >", false},
      {"FP OH\r", "FP OH\r\nOH REPORT\r\n\r\nSession time used: 3 minutes\r\n >", false},
      {"METRO XYZ\r", "METRO XYZ\r\nThe local forecast for XYZ is unavailable.\r\n\r\n >", false},
      {"FP ZZ\r", "FP ZZ\r\nThe state forecast for ZZ is unavailable.\r\n\r\n >", false},
      {"METRO NEW YOR\r", "METRO NEW YOR\r\nThe forecast for NEW is unavailable.\r\nNY REPORT\r\n\r\n >", false},
      {"METRO\r", "METRO\r\nUnrecognized request - please use METRO, FP or BYE.\r\n\r\n >", false},
      {"WEATHER\r", "WEATHER\r\nUnrecognized request - please use METRO, FP or BYE.\r\n\r\n >", false},
      {"\r\r\n", "", false},
      {"bye\r", "bye\r\nThank you for calling Weathermation - goodbye.\r\n", true},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that a call ended by one does not silence the next.
    MapReports reports;
    Dialogue dialogue({}, reports);
    dialogue.open(0s);
    EXPECT_EQ(replies_to(dialogue, c.sent, 150s), c.answer) << c.sent;
    EXPECT_EQ(dialogue.ended(), c.ends_call) << c.sent;
  }
}

TEST(DialogueTest, AsksForTheAccessCodeFirst) {
  MapReports reports;
  DialogueConfig config;
  config.challenge = true;
  Dialogue right(config, reports);
  EXPECT_EQ(right.open(0s), "\r\nWEATHERMATION\r\nACCESS CODE>");
  EXPECT_TRUE(right.awaiting_code());
  EXPECT_EQ(replies_to(right, "kqvk\r"), "\r\n" + greeting() + " >");
  EXPECT_FALSE(right.awaiting_code());

  Dialogue wrong(config, reports);
  wrong.open(0s);
  // The refusal ends the call, so the METRO CMH after it draws no reply, and the empty asked shows
  // that no report was fetched for it.
  EXPECT_EQ(replies_to(wrong, "ABCD\rMETRO CMH\r"), "\r\nACCESS DENIED - INVALID ACCESS CODE\r\n");
  EXPECT_TRUE(wrong.ended());
  EXPECT_TRUE(reports.asked.empty());
}

// A caller that never ends its line is answered as it goes, and the call
// ends after the configured number of requests not understood.
TEST(DialogueTest, BoundsTheRequestLineAndTheRequestsNotUnderstood) {
  MapReports reports;
  DialogueConfig config;
  config.longest_request = 80;
  config.most_unrecognized = 3;
  Dialogue dialogue(config, reports);
  dialogue.open(0s);
  // The replies come at characters 81, 161 and 241, since the character that forces a cut already
  // counts towards the next line. The third reply ends the call, and the rest of the million is
  // ignored.
  std::string out = replies_to(dialogue, std::string(1'000'000, 'A'));
  EXPECT_TRUE(dialogue.ended());
  EXPECT_EQ(out, std::string(80, 'A') + "\r\nUnrecognized request - please use METRO, FP or BYE.\r\n\r\n >" +
                     std::string(80, 'A') + "\r\nUnrecognized request - please use METRO, FP or BYE.\r\n\r\n >" +
                     std::string(80, 'A') +
                     "\r\nUnrecognized request - please use METRO, FP or BYE.\r\n"
                     "Too many unrecognized requests - goodbye.\r\n");

  // 9 characters and 71 blanks make exactly 80, still within the bound, so the CR completes an
  // ordinary request.
  Dialogue line_of_80(config, reports);
  line_of_80.open(0s);
  EXPECT_EQ(replies_to(line_of_80, "METRO CMH" + std::string(71, ' ') + "\r"),
            "METRO CMH" + std::string(71, ' ') + "\r\nCMH REPORT\r\n\r\n >");
}

TEST(DialogueTest, AnOverlongAccessCodeIsAWrongOne) {
  MapReports reports;
  DialogueConfig config;
  config.challenge = true;
  config.longest_request = 16;
  Dialogue dialogue(config, reports);
  dialogue.open(0s);
  // The 17th K forces an answer to the 16 held, without any CR; the other 83 come after the call
  // has ended.
  EXPECT_EQ(replies_to(dialogue, std::string(100, 'K')), "\r\nACCESS DENIED - INVALID ACCESS CODE\r\n");
  EXPECT_TRUE(dialogue.ended());
}

}  // namespace
}  // namespace farend
