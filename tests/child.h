// Running a program as a child process and talking to it through its
// standard streams, the way a user at a shell does. No packaged library does
// all of this: Boost.Process has no pseudo-terminal, its v2 cannot start a
// child with a closed stream and its v1 has open timeout bugs, and reproc is
// not packaged and has neither.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

namespace child {

using std::chrono::milliseconds;

// How long to wait for something that should take `usual`. The environment
// variable SCOPE_LESSON_TIMEOUT_SCALE multiplies it, for runs under valgrind.
milliseconds patience(milliseconds usual);

// An owned file descriptor, always above the standard three so that it can
// be put in their place in a child without colliding with them.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd);
    Fd(Fd&& other) noexcept;
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    [[nodiscard]] int get() const { return fd_; }
    void close();

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};
Pipe make_pipe();

// Opens `path`, or throws with the reason: a failed open must fail the test,
// not quietly hand the child a closed stream instead.
Fd open_file(const std::string& path, int flags);

// A regular file, already unlinked, holding `bytes` and open for reading at
// offset 0. Its offset is shared with any child that is given it.
Fd file_with(const std::string& bytes);

// What is left of a file after its offset. The C library gives back the
// part of its buffer it did not use when a process exits, so for a file the
// lesson was given this is exactly what it did not consume.
std::string rest_of(const Fd& file);

// The path and arguments that start the lesson. The words of the environment
// variable SCOPE_LESSON_WRAPPER, if set, go in front: that is how the whole
// suite is run under valgrind.
std::vector<std::string> lesson(const std::vector<std::string>& args = {});

// A standard stream the child starts without.
inline constexpr int kClosed = -1;
// Standard error on the child's terminal, for a child started on one.
inline constexpr int kTerminal = -2;

// What to run: the program, found through PATH, and its arguments; the
// environment over the test's own; and where, the test's own directory if
// `cwd` is empty.
struct Command {
    std::vector<std::string> argv;
    std::vector<std::string> env{}; // "NAME=value"
    std::string cwd{};
};

// The descriptors a child starts with as its standard streams.
struct Streams {
    int in = kClosed;
    int out = kClosed;
    int err = kClosed;
};

// How a child ended.
struct Exit {
    enum class How { exited, killed_by_signal, timed_out };
    How how;
    int value; // the exit status, the signal, or the milliseconds waited

    friend bool operator==(const Exit& a, const Exit& b)
    {
        return a.how == b.how && a.value == b.value;
    }
    friend bool operator!=(const Exit& a, const Exit& b) { return !(a == b); }
};
inline Exit exited(int status)
{
    return {Exit::How::exited, status};
}
inline Exit killed_by(int signal)
{
    return {Exit::How::killed_by_signal, signal};
}
inline Exit timed_out(milliseconds waited)
{
    return {Exit::How::timed_out, static_cast<int>(waited.count())};
}
void PrintTo(const Exit& exit, std::ostream* os);

// A running child, which is the leader of a process group of its own. When
// it has been waited for, or goes out of scope however the test ends, it
// is killed with its process group and reaped; and so is every process it
// leaves behind, in whatever group or session, which the test program
// adopts (it is the subreaper of all it starts).
class Child {
public:
    // Throws, saying why, if the program cannot be started.
    explicit Child(const Command& command, const Streams& streams = {});
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    // Waits for the child to end. One still running after `timeout` is
    // killed, and reported as timed out; what it leaves behind is killed.
    Exit wait(milliseconds timeout);
    [[nodiscard]] bool has_exited() const;

private:
    Child() = default;
    friend struct Terminal;
    void kill_group() const;

    pid_t pid_ = -1;
};

// A child whose standard input and output are a new pseudo-terminal of 80
// by 24 characters, which is also its controlling terminal; `master` is the
// terminal's other end, where the test reads and types. Standard error goes
// to `err`, or to the terminal too if that is kTerminal.
struct Terminal {
    Terminal(const Command& command, int err);

    Child child;
    Fd master;
};

// Reads once, waiting at most until `deadline`. Returns the number of bytes
// appended to `into`: 0 at end of file, -1 if nothing came in time. A
// terminal whose other side has gone reports EIO, which is its end of file.
ssize_t read_some(int fd, std::string& into, std::chrono::steady_clock::time_point deadline);

// Everything up to end of file. Running out of time fails the test.
std::string read_to_end(int fd, milliseconds timeout);
// Exactly `n` bytes. Running out of time or data first fails the test.
std::string read_bytes(int fd, std::size_t n, milliseconds timeout);
// Whatever arrives within `window`, which is expected to pass: this is how
// a test sees that the child is still waiting.
std::string read_for(int fd, milliseconds window);

// Throws if the child will not take it all.
void write_all(int fd, const std::string& bytes);

struct Result {
    std::string out;
    std::string err;
    Exit exit;
};

// Runs the command to the end with `in` as its standard input, collecting
// its standard output and standard error separately. The run ends when both
// are closed and the child has exited; if `timeout` passes first, whatever
// is still running in the child's process group is killed and the run is
// reported as timed out.
Result run(const Command& command, int in = kClosed, milliseconds timeout = milliseconds(60'000));

// `text` as a part of a test's name: its words joined by underscores, with
// "++" spelled "pp". A test that cannot run is named for the reason, which
// is the one thing of it that ctest's output shows.
std::string name_part(const std::string& text);

inline bool starts_with(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

inline bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Equality of two byte strings that may be megabytes long: a mismatch shows
// the sizes and the first differing offset, with a little context, rather
// than both strings whole. For EXPECT_PRED_FORMAT2.
testing::AssertionResult same_bytes(const char* actual_expr, const char* expected_expr,
                                    const std::string& actual, const std::string& expected);

} // namespace child
