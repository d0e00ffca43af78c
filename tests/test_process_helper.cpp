// The child-process helper the executable tests rely on: a chatty standard error must not stall it.
#include <gtest/gtest.h>

#include "support/process.h"

namespace {

using namespace std::chrono_literals;

// 200,000 bytes on standard error, far over a pipe's 64 KiB, then a line on standard output.
const std::string CHATTY = "head -c 200000 /dev/zero | tr '\\000' e >&2; echo ready";

TEST(ProcessHelper, RunCollectsStandardErrorLargerThanAPipe) {
    const auto r = vorantis::test::run("/bin/sh", {"-c", CHATTY}, {}, 20s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ready\n");
    EXPECT_EQ(r.err, std::string(200000, 'e'));
}

TEST(ProcessHelper, OutputLineArrivesWhileStandardErrorFills) {
    vorantis::test::Process p("/bin/sh", {"-c", CHATTY + "; exec sleep 30"});
    EXPECT_EQ(p.read_line(20s), "ready");
    EXPECT_EQ(p.read_stderr().size(), 200000u);
}

}  // namespace
