// Running a program as a child process and talking to it through its
// standard streams, the way a user at a shell does.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace child {

using std::chrono::milliseconds;

// An owned file descriptor, always above the standard three so that it can
// be put in their place in a child without colliding with them.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd);
    Fd(Fd&& other) noexcept;
    Fd& operator=(Fd&& other) noexcept;
    ~Fd();

    int get() const { return fd_; }
    void close();

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};
Pipe make_pipe();

// A regular file, already unlinked, holding `bytes` and open for reading at
// offset 0. Its offset is shared with any child that is given it.
Fd file_with(const std::string& bytes);

// The path and arguments that start the lesson. The words of the environment
// variable SCOPE_LESSON_WRAPPER, if set, go in front: that is how the whole
// suite is run under valgrind.
std::vector<std::string> lesson(std::vector<std::string> args = {});

// A standard stream the child starts without.
inline constexpr int kClosed = -1;

struct Setup {
    std::vector<std::string> argv{}; // the program is found through PATH
    std::vector<std::string> env{};  // "NAME=value", over the test's own
    int in = kClosed;
    int out = kClosed;
    int err = kClosed;
};

pid_t start(const Setup& setup);

// Starts the program on a new pseudo-terminal, which becomes its standard
// input and output; standard error still goes to `err`. `master` receives
// the terminal's other end.
pid_t start_on_terminal(const Setup& setup, int err, Fd& master);

// The exit status, or 128 + the signal that ended the child. A child still
// running after `timeout` is killed and -1 is returned.
int wait_for_exit(pid_t pid, milliseconds timeout);
bool has_exited(pid_t pid);

// Everything up to end of file, or what had come when `timeout` ran out.
std::string read_to_end(int fd, milliseconds timeout);
// Exactly `n` bytes, or fewer if end of file or `timeout` comes first.
std::string read_bytes(int fd, std::size_t n, milliseconds timeout);
// Whatever arrives within `quiet`.
std::string read_for(int fd, milliseconds quiet);

void write_all(int fd, const std::string& bytes);

struct Result {
    std::string out;
    std::string err;
    int status = -1;
};

// Runs the program to the end with standard input `in`, collecting its
// standard output and standard error separately.
Result run(Setup setup, milliseconds timeout = milliseconds(60'000));

} // namespace child
