#include "child.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace child {

namespace {

[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads once from `fd`, waiting at most until `deadline`. Returns the number
// of bytes appended to `into`: 0 at end of file, -1 if nothing came in time.
// A terminal whose other side has gone reports EIO, which is its end of file.
ssize_t read_some(int fd, std::string& into, Clock::time_point deadline)
{
    pollfd p{fd, POLLIN, 0};
    int ready;
    while ((ready = poll(&p, 1, remaining_ms(deadline))) < 0) {
        if (errno != EINTR)
            fail("poll");
    }
    if (ready == 0)
        return -1;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) < 0) {
        if (errno == EIO)
            return 0;
        if (errno != EINTR)
            fail("read");
    }
    into.append(buffer, static_cast<std::size_t>(n));
    return n;
}

// What execvpe needs, built before fork so that the child only has to call
// async-signal-safe functions.
struct Exec {
    std::vector<std::string> env_strings;
    std::vector<char*> argv;
    std::vector<char*> envp;

    explicit Exec(const Setup& setup)
    {
        if (setup.argv.empty())
            throw std::invalid_argument("no program to run");
        for (const auto& arg : setup.argv)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);

        // An entry is replaced when the setup gives the same "NAME=".
        auto overridden = [&](const char* entry) {
            for (const auto& extra : setup.env) {
                const auto equals = extra.find('=');
                if (equals != std::string::npos &&
                    std::strncmp(entry, extra.c_str(), equals + 1) == 0)
                    return true;
            }
            return false;
        };
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!overridden(*entry))
                env_strings.emplace_back(*entry);
        }
        env_strings.insert(env_strings.end(), setup.env.begin(), setup.env.end());
        for (auto& entry : env_strings)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }

    [[noreturn]] void run() const
    {
        std::signal(SIGPIPE, SIG_DFL);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
};

// A child that has gone must show up in the test as a failed write, not end
// the test with SIGPIPE. The child gets the default back before exec.
void ignore_sigpipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}

void attach(int from, int to)
{
    if (from == kClosed)
        ::close(to);
    else
        dup2(from, to);
}

} // namespace

Fd::Fd(int fd) : fd_(fd)
{
    if (fd_ >= 0 && fd_ <= STDERR_FILENO) {
        fd_ = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(fd);
        if (fd_ < 0)
            fail("fcntl");
    }
}

Fd::Fd(Fd&& other) noexcept : fd_(other.fd_)
{
    other.fd_ = -1;
}

Fd& Fd::operator=(Fd&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Fd::~Fd()
{
    close();
}

void Fd::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

Pipe make_pipe()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        fail("pipe2");
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

Fd file_with(const std::string& bytes)
{
    std::string path = testing::TempDir() + "scope-lesson-input-XXXXXX";
    Fd file(mkostemp(path.data(), O_CLOEXEC));
    if (file.get() < 0)
        fail("mkostemp");
    unlink(path.c_str());
    write_all(file.get(), bytes);
    if (lseek(file.get(), 0, SEEK_SET) != 0)
        fail("lseek");
    return file;
}

std::vector<std::string> lesson(std::vector<std::string> args)
{
    std::vector<std::string> argv;
    if (const char* wrapper = std::getenv("SCOPE_LESSON_WRAPPER")) {
        std::istringstream words(wrapper);
        for (std::string word; words >> word;)
            argv.push_back(word);
    }
    argv.emplace_back(SCOPE_LESSON_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

pid_t start(const Setup& setup)
{
    const Exec exec(setup);
    ignore_sigpipe();
    pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        attach(setup.in, STDIN_FILENO);
        attach(setup.out, STDOUT_FILENO);
        attach(setup.err, STDERR_FILENO);
        exec.run();
    }
    return pid;
}

pid_t start_on_terminal(const Setup& setup, int err, Fd& master)
{
    const Exec exec(setup);
    ignore_sigpipe();
    int fd;
    pid_t pid = forkpty(&fd, nullptr, nullptr, nullptr);
    if (pid < 0)
        fail("forkpty");
    if (pid == 0) {
        attach(err, STDERR_FILENO);
        exec.run();
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    master = Fd(fd);
    return pid;
}

int wait_for_exit(pid_t pid, milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    int status;
    pid_t got;
    while ((got = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
    if (got == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    if (got < 0)
        fail("waitpid");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool has_exited(pid_t pid)
{
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        fail("waitid");
    return info.si_pid == pid;
}

std::string read_to_end(int fd, milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::string got;
    while (read_some(fd, got, deadline) > 0) {
    }
    return got;
}

std::string read_bytes(int fd, std::size_t n, milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::string got;
    while (got.size() < n && read_some(fd, got, deadline) > 0) {
    }
    return got;
}

std::string read_for(int fd, milliseconds quiet)
{
    return read_to_end(fd, quiet);
}

void write_all(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR)
            fail("write");
        if (n > 0)
            done += static_cast<std::size_t>(n);
    }
}

Result run(Setup setup, milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    setup.out = out.write.get();
    setup.err = err.write.get();
    const pid_t pid = start(setup);
    out.write.close();
    err.write.close();

    Result result;
    pollfd streams[] = {{out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}};
    std::string* into[] = {&result.out, &result.err};
    int open = 2;
    while (open > 0 && Clock::now() < deadline) {
        if (poll(streams, 2, remaining_ms(deadline)) < 0 && errno != EINTR)
            fail("poll");
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd >= 0 && streams[i].revents != 0) {
                if (read_some(streams[i].fd, *into[i], deadline) == 0) {
                    streams[i].fd = -1;
                    --open;
                }
            }
        }
    }
    result.status = wait_for_exit(pid, milliseconds(remaining_ms(deadline)));
    return result;
}

} // namespace child
