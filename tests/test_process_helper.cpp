// The child-process helper the executable tests rely on: a chatty standard error must not stall it.
#include <gtest/gtest.h>

#include "support/process.h"

namespace {

using namespace std::chrono_literals;

// 200,000 bytes on standard error, far over a pipe's 64 KiB, then a line on standard output;
// then a pause of 30 s, for the second test.
#ifdef _WIN32
const std::string CHATTY_PROGRAM = CHATTER;
const std::vector<std::string> CHATTY = {"200000"};
const std::vector<std::string> CHATTY_THEN_PAUSE = {"200000", "30"};
#else
const std::string CHATTY_PROGRAM = "/bin/sh";
const std::string CHATTY_SCRIPT = "head -c 200000 /dev/zero | tr '\\000' e >&2; echo ready";
const std::vector<std::string> CHATTY = {"-c", CHATTY_SCRIPT};
const std::vector<std::string> CHATTY_THEN_PAUSE = {"-c", CHATTY_SCRIPT + "; exec sleep 30"};
#endif

TEST(ProcessHelper, RunCollectsStandardErrorLargerThanAPipe) {
    const auto r = vorantis::test::run(CHATTY_PROGRAM, CHATTY, {}, 20s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ready\n");
    EXPECT_EQ(r.err, std::string(200000, 'e'));
}

TEST(ProcessHelper, OutputLineArrivesWhileStandardErrorFills) {
    vorantis::test::Process p(CHATTY_PROGRAM, CHATTY_THEN_PAUSE);
    EXPECT_EQ(p.read_line(20s), "ready");
    EXPECT_EQ(p.read_stderr().size(), 200000u);
}

}  // namespace
