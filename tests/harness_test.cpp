// The harness's own failure paths: a test must say what went wrong with the
// child, and must leave nothing of it running.

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "child.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whether a process is still running: not gone, and not a zombie waiting
// for whoever adopted it to reap it.
bool running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id;
    std::string name;
    std::string state;
    return stat >> id >> name >> state && state != "Z";
}

TEST(Harness, AProgramThatCannotStartIsReportedWithTheReason)
{
    try {
        const child::Child never({{"scope-lesson-no-such-program"}});
        FAIL() << "a program that does not exist was started";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
        EXPECT_NE(std::string(e.what()).find("could not start scope-lesson-no-such-program"),
                  std::string::npos)
            << e.what();
    }
}

TEST(Harness, AChildThatOutstaysItsTimeIsKilledWithEverythingItStarted)
{
    // The shell starts a second process in its group, says its id, and waits.
    child::Pipe out = child::make_pipe();
    child::Child shell({{"sh", "-c", "sleep 60 & echo $!; wait"}},
                       {child::kClosed, out.write.get()});
    out.write.close();
    const std::string said = child::read_bytes(out.read.get(), 1, child::patience(10s));
    const std::string line = said + child::read_for(out.read.get(), 200ms);
    const pid_t sleeper = std::stoi(line);

    EXPECT_EQ(shell.wait(100ms), child::timed_out(100ms));
    // SIGKILL takes effect when the process is next scheduled.
    const auto deadline = Clock::now() + child::patience(5s);
    while (running(sleeper) && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(running(sleeper)) << "the shell's child is still running";
}

TEST(Harness, ARunWhoseOutputIsHeldOpenPastTheDeadlineIsATimeoutThoughTheChildExited)
{
    // The shell exits at once; the sleep it leaves behind keeps its output open.
    const auto limit = child::patience(2s);
    const auto started = Clock::now();
    const child::Result result =
        child::run({{"sh", "-c", "sleep 30 & echo hi"}}, child::kClosed, 2s);

    EXPECT_EQ(result.exit, child::timed_out(limit));
    EXPECT_EQ(result.out, "hi\n");
    EXPECT_LT(Clock::now() - started, limit + child::patience(5s));
}

TEST(Harness, AProcessLeftBehindInASessionOfItsOwnIsGoneWhenTheRunEnds)
{
    // The shell starts a sleep in a new session, which says its id and
    // lets go of the output, and exits without waiting for it.
    const child::Result result = child::run(
        {{"sh", "-c", "setsid sh -c 'echo $$; exec sleep 60 >/dev/null 2>&1' </dev/null &"}});
    EXPECT_EQ(result.exit, child::exited(0));
    const pid_t sleeper = std::stoi(result.out);

    // Killed and reaped: no process, not even a zombie, has its id.
    EXPECT_NE(::kill(sleeper, 0), 0) << "the sleep left behind is still there";
    EXPECT_EQ(errno, ESRCH);
}

TEST(Harness, AChildEndedByASignalIsReportedAsSuch)
{
    const child::Result result = child::run({{"sh", "-c", "kill -TERM $$"}});

    EXPECT_EQ(result.exit, child::killed_by(SIGTERM));
}

} // namespace
