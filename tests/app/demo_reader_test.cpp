// The demo file reader, end to end through the built program.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/demo_writer.h"
#include "support/run_demo.h"

namespace kw::test {
namespace {

const std::string kBinary = KW_BINARY_PATH;

RunResult RunFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const RunResult result = RunBinary(kBinary, {WriteTempFile(name, bytes)});
    EXPECT_EQ(result.errors, "") << name << ": nothing may go to standard error";
    return result;
}

// A message with a gamestate naming the server and two players: its report is easy to
// tell from the report of an empty demo.
std::vector<uint8_t> GamestateMessage() {
    return MessageBuilder()
        .GamestateBegin(0)
        .ConfigString(0, "\\sv_hostname\\Reader\\gamename\\etpro\\mod_version\\3.2.6")
        .ConfigString(689, PlayerInfo("Alice", 1))
        .ConfigString(690, PlayerInfo("Bob", 2))
        .GamestateEnd()
        .End()
        .bytes();
}

// A block that stops the run if it is ever read.
std::vector<uint8_t> PoisonBlock() {
    return DemoBuilder().Block(99, MessageBuilder().Op(3).End()).bytes();
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A full-size message: acknowledge, end of message, then zero bytes up to 32768.
std::vector<uint8_t> FullSizeMessage() {
    std::vector<uint8_t> message = MessageBuilder().Nop().End().bytes();
    message.resize(32768, 0);
    return message;
}

// A full-size message of no-ops without an end: the parser runs off the 32768-byte array.
std::vector<uint8_t> FullSizeRunawayMessage() {
    BitWriter w;
    w.Long(0);
    while (w.bitCount() + 5 <= 8 * 32768)
        w.Byte(1);  // five bits each
    std::vector<uint8_t> message = w.bytes();
    message.resize(32768, 0);
    return message;
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
}

const std::string kEmptyReport = "\nServer: \nMod:     \n";

std::string ErrorText(const std::string& message) {
    return "ERROR: " + message + "\n";
}

class DemoReaderTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        good_ = DemoBuilder().Block(1, GamestateMessage()).bytes();
        const RunResult result = RunBinary(kBinary, {WriteTempFile("good.dm", good_)});
        ASSERT_EQ(result.status, 0) << result.output;
        goodOutput_ = result.output;
        const size_t report = goodOutput_.find("\nServer: Reader\nMod:    etpro 3.2.6\n");
        ASSERT_NE(report, std::string::npos) << goodOutput_;
        ASSERT_NE(goodOutput_.find(" Alice -"), std::string::npos) << goodOutput_;
        ASSERT_NE(goodOutput_.find(" Bob -"), std::string::npos) << goodOutput_;
        // What the gamestate prints while it is parsed, before the report.
        beforeReport_ = goodOutput_.substr(0, report);
    }

    static std::vector<uint8_t> good_;
    static std::string goodOutput_;
    static std::string beforeReport_;
};

std::vector<uint8_t> DemoReaderTest::good_;
std::string DemoReaderTest::goodOutput_;
std::string DemoReaderTest::beforeReport_;

TEST_F(DemoReaderTest, EndsOfTheDemo) {
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string expected;  // whole standard output
        int status;
    };
    const std::string emptyRun = WithBanner(kEmptyReport);
    const std::vector<uint8_t> poison = PoisonBlock();
    const std::vector<uint8_t> header = DemoBuilder().Header(2, 5).bytes();
    std::vector<Case> cases = {
        {"empty file", {}, emptyRun, 0},
        {"file ends after a block", good_, goodOutput_, 0},
        {"sequence -1 first", Concat(DemoBuilder().EndMarker().bytes(), good_), emptyRun, 0},
        {"bytes after sequence -1",
         Concat(Concat(good_, DemoBuilder().EndMarker().bytes()), poison), goodOutput_, 0},
        {"bytes after length -1",
         Concat(Concat(good_, DemoBuilder().Header(2, -1).bytes()), poison), goodOutput_, 0},
        {"length 32768", Concat(DemoBuilder().Block(1, FullSizeMessage()).bytes(), good_),
         goodOutput_, 0},
        {"length 32769",
         Concat(DemoBuilder().Header(1, 32769).bytes(), std::vector<uint8_t>(32769, 0)),
         WithBanner(ErrorText("CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN\n")), 255},
        {"length 32769 after a block",
         Concat(good_, DemoBuilder().Header(2, 32769).Raw(std::vector<uint8_t>(32769, 0)).bytes()),
         beforeReport_ + ErrorText("CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN\n"), 255},
        {"length 0", Concat(DemoBuilder().Header(1, 0).bytes(), good_),
         WithBanner(ErrorText("CL_ParseServerMessage: read past end of server message\n")), 255},
        {"block cut short",
         Concat(DemoBuilder().Header(1, 100).bytes(), std::vector<uint8_t>(99, 1)),
         WithBanner(ErrorText("Demo file was truncated.\n")), 255},
        {"last block cut short",
         Truncated(Concat(good_, DemoBuilder().Block(2, GamestateMessage()).bytes()), 3),
         beforeReport_ + ErrorText("Demo file was truncated.\n"), 255},
        {"full-size block running off its end",
         DemoBuilder().Block(1, FullSizeRunawayMessage()).bytes(),
         WithBanner(ErrorText("Illegible server message -1\n")), 255},
    };
    // A header cut short by the end of the file, after 1 to 7 of its 8 bytes.
    for (size_t k = 1; k < header.size(); ++k) {
        cases.push_back({"header of " + std::to_string(k) + " bytes",
                         Concat(good_, Truncated(header, header.size() - k)), goodOutput_, 0});
    }
    for (const Case& c : cases) {
        const RunResult result = RunFile("ends.dm", c.bytes);
        EXPECT_EQ(result.output, c.expected) << c.name;
        EXPECT_EQ(result.status, c.status) << c.name;
    }
}

// A length below -1 is no block: the run stops with an error and no report, without
// reading the bytes that follow into the 32768-byte block array (more of them follow than
// the array holds).
TEST_F(DemoReaderTest, NegativeLengthIsRejected) {
    for (const int32_t length : {-2, -100, -32768, INT32_MIN}) {
        const std::vector<uint8_t> bytes =
            Concat(Concat(good_, DemoBuilder().Header(2, length).bytes()),
                   std::vector<uint8_t>(40000, 0x55));
        const RunResult result = RunFile("negative.dm", bytes);
        EXPECT_EQ(result.status, 255) << length;
        ASSERT_EQ(result.output.compare(0, beforeReport_.size(), beforeReport_), 0) << length;
        const std::string message = result.output.substr(beforeReport_.size());
        EXPECT_EQ(message.rfind("ERROR: ", 0), 0u) << message;
        EXPECT_EQ(message.back(), '\n') << message;
        EXPECT_EQ(message.find("Server:"), std::string::npos) << "no report after a failure";
    }
}

TEST(ProgramEntry, NoArgumentPrintsTheUsageLine) {
    const RunResult result = RunBinary(kBinary, {});
    EXPECT_EQ(result.output, WithBanner("Usage: " + kBinary + " demofile\n"));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.errors, "");
}

TEST(ProgramEntry, MissingFile) {
    const std::string path = KW_SOURCE_DIR "/no such directory/demo.dm";
    const RunResult result = RunBinary(kBinary, {path});
    EXPECT_EQ(result.output, WithBanner("ERROR: couldn't open " + path + "\n\n"));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.errors, "");
}

TEST_F(DemoReaderTest, ArgumentsAfterTheFirstAreIgnored) {
    const std::string path = WriteTempFile("args.dm", good_);
    const RunResult result = RunBinary(kBinary, {path, "/no/such/file", "-v"});
    EXPECT_EQ(result.output, goodOutput_);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
}

}  // namespace
}  // namespace kw::test
