#include "platform/draw_first.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/memory_file_system.h"

namespace skyrelay {
namespace {

// Each drawing notes what the file NAME held at that moment, so a test sees
// whether the screen was drawn before the operation or after it.
struct DrawnFiles {
  testing::MemoryFileSystem memory;
  std::vector<std::string> seen;
  DrawFirstFileSystem files{memory, [this] {
                              seen.push_back(memory.exists("NAME") ? "[" + memory.contents("NAME") + "]" : "none");
                            }};
};

struct OperationCase {
  const char* name;
  const char* before;  // NAME's contents before, or nullptr for no file
  std::function<void(FileSystem&)> operation;
  std::vector<std::string> seen;
};

class DrawFirst : public ::testing::TestWithParam<OperationCase> {};

TEST_P(DrawFirst, DrawsBeforeEachOperationThatMayBlock) {
  const OperationCase& operation = GetParam();
  DrawnFiles drawn;
  if (operation.before != nullptr) drawn.memory.write("NAME", operation.before);
  operation.operation(drawn.files);
  EXPECT_EQ(drawn.seen, operation.seen);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, DrawFirst,
    ::testing::Values(
        OperationCase{"OpenForOutput", nullptr, [](FileSystem& files) { files.open_output("NAME"); }, {"none"}},
        OperationCase{"OpenForAppend", nullptr, [](FileSystem& files) { files.open_append("NAME"); }, {"none"}},
        OperationCase{"OpenForInputAndRead", "ab",
                      [](FileSystem& files) {
                        auto input = files.open_input("NAME");
                        char buffer[8];
                        EXPECT_EQ(input->read(buffer, sizeof buffer), 2u);
                      },
                      {"[ab]", "[ab]"}},
        OperationCase{"WriteAndClose", "",
                      [](FileSystem& files) {
                        auto output = files.open_append("NAME");
                        output->write("x");
                        output->write("y");
                        output->close();
                      },
                      {"[]", "[]", "[x]", "[xy]"}},
        OperationCase{"Remove", "ab", [](FileSystem& files) { files.remove("NAME"); }, {"[ab]"}},
        // A failing open still shows the screen first.
        OperationCase{"MissingInput", nullptr,
                      [](FileSystem& files) { EXPECT_ANY_THROW(files.open_input("NAME")); }, {"none"}}),
    [](const ::testing::TestParamInfo<OperationCase>& operation_case) {
      return std::string(operation_case.param.name);
    });

class RecordingPort : public SerialPort {
 public:
  explicit RecordingPort(std::vector<std::string>& events) : events_(events) {}
  void write(std::string_view bytes) override { events_.push_back("write " + std::string(bytes)); }
  std::size_t waiting() override { return 0; }
  std::string_view peek() override { return {}; }
  std::string read(std::size_t) override { return {}; }
  void close() override { events_.push_back("close"); }

 private:
  std::vector<std::string>& events_;
};

TEST(DrawFirstSerialPort, DrawsBeforeTheCloseThatDrainsTheOutput) {
  std::vector<std::string> events;
  DrawFirstSerialPort port(std::make_unique<RecordingPort>(events), [&events] { events.push_back("draw"); });
  port.write("ATH0\r\r");
  port.close();
  EXPECT_EQ(events, (std::vector<std::string>{"write ATH0\r\r", "draw", "close"}));
}

}  // namespace
}  // namespace skyrelay
