/*
 * Starts programs with posix_spawnp, exchanges bytes with them under deadlines, and kills what
 * they leave behind. An Exec collects arguments, environment, file actions and attributes; Child
 * and Terminal each fill one in, and the Child keeps the pid that spawn() returns. run() joins the
 * parts: it starts a Child on the write ends of two pipes, polls the read ends, then waits. The
 * state they share is the set of running pids. A pid enters it on spawning and must leave it after
 * reaping but before end_orphans(), which kills whatever child of this process is not in the set.
 */
#include "child.h"

#include "build_settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace child {

namespace {

using Clock = std::chrono::steady_clock;

// The test program ignores SIGPIPE, once and for all, so that writing to a
// child that has gone shows up as a failed write rather than ending the
// test. Its children get the default back.
const bool kSigpipeIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

// It also adopts every process its children leave behind, however far
// down and in whatever session, so that it can end them all.
const bool kAdoptsOrphans = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;

// The children started and not yet waited for: the others of this
// process's children are orphans it adopted.
std::set<pid_t>& running_children()
{
    // Nothing locks this set, so children have to be started and waited for by one thread at a
    // time.
    static std::set<pid_t> running;
    return running;
}

// This process's children, as /proc lists them.
std::vector<pid_t> children_of_this_process()
{
    std::vector<pid_t> found;
    const pid_t me = getpid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only the directories whose names are all digits stand for processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process can end between the listing and this read; its line is then missing and it is
        // skipped.
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        // The command name, in parentheses, may itself hold spaces and parentheses, so the fields
        // are read from after the last one. "42 (a) b) S 7" leaves "S 7": state S, parent 7.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == me)
            found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

// Kills and reaps every orphan this process has adopted, and the orphans
// each of those leaves in turn.
void end_orphans()
{
    // Killing an orphan hands its own children to this process, so the list is taken afresh until
    // a pass finds none. If A left B running, the first pass ends A and a later one ends B.
    for (;;) {
        std::vector<pid_t> orphans;
        for (const pid_t pid : children_of_this_process()) {
            // A pid in the set belongs to a Child that has yet to reap it; taking it here would
            // lose the status its wait() needs.
            if (running_children().count(pid) == 0)
                orphans.push_back(pid);
        }
        if (orphans.empty())
            return;
        for (const pid_t pid : orphans)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : orphans) {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
}

// The default argument is evaluated at each call, so it is errno as it stands there. Callers
// holding an error code from elsewhere, such as the result of a posix_spawn function, pass it
// themselves.
[[noreturn]] void fail(const std::string& what, int error = errno)
{
    throw std::system_error(error, std::generic_category(), what);
}

// Never negative, because poll() takes a negative timeout to mean waiting for ever. Fractions are
// dropped: 0.9 ms left gives 0.
int remaining_ms(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// What posix_spawnp needs, kept alive until it returns.
class Exec {
public:
    // argv_ points into the caller's strings, so `args` must outlive this object; `env` is copied.
    explicit Exec(const std::vector<std::string>& args, const std::vector<std::string>& env)
    {
        if (args.empty())
            throw std::invalid_argument("no program to run");
        for (const auto& arg : args)
            argv_.push_back(const_cast<char*>(arg.c_str()));
        argv_.push_back(nullptr);

        // An entry is replaced when `env` gives the same "NAME=".
        auto overridden = [&](const char* entry) {
            // The comparison takes in the equals sign, so "PATH=/x" replaces "PATH=/bin" (five
            // characters agree) but not "PATHS=/bin". An extra entry without an equals sign
            // replaces nothing.
            return std::any_of(env.begin(), env.end(), [&](const std::string& extra) {
                const auto equals = extra.find('=');
                return equals != std::string::npos &&
                       std::strncmp(entry, extra.c_str(), equals + 1) == 0;
            });
        };
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!overridden(*entry))
                env_strings_.emplace_back(*entry);
        }
        env_strings_.insert(env_strings_.end(), env.begin(), env.end());
        // Pointers are taken only once the vector is complete: adding a string could move the
        // others and leave earlier pointers dangling.
        for (auto& entry : env_strings_)
            envp_.push_back(entry.data());
        envp_.push_back(nullptr);

        check(posix_spawn_file_actions_init(&actions_), "posix_spawn_file_actions_init");
        check(posix_spawnattr_init(&attributes_), "posix_spawnattr_init");
        // An ignored signal stays ignored across exec, so the child's default has to be asked for.
        // This set takes effect only if set_flags() is given POSIX_SPAWN_SETSIGDEF.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        check(posix_spawnattr_setsigdefault(&attributes_, &defaults),
              "posix_spawnattr_setsigdefault");
    }
    Exec(const Exec&) = delete;
    Exec& operator=(const Exec&) = delete;
    ~Exec()
    {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }

    // Gives the child `from` as its descriptor `to`, or leaves `to` closed.
    void attach(int from, int to)
    {
        // The child carries out these actions in the order they were added. The copy made by dup2
        // stays open across exec even when `from` is marked close-on-exec.
        if (from == kClosed)
            check(posix_spawn_file_actions_addclose(&actions_, to),
                  "posix_spawn_file_actions_addclose");
        else
            check(posix_spawn_file_actions_adddup2(&actions_, from, to),
                  "posix_spawn_file_actions_adddup2");
    }
    void open(int fd, const char* path, int flags)
    {
        check(posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0),
              "posix_spawn_file_actions_addopen");
    }
    void change_directory(const std::string& cwd)
    {
        if (!cwd.empty())
            check(posix_spawn_file_actions_addchdir_np(&actions_, cwd.c_str()),
                  "posix_spawn_file_actions_addchdir_np");
    }
    // Replaces the flags as a whole, so one call must name them all.
    void set_flags(short flags)
    {
        check(posix_spawnattr_setflags(&attributes_, flags), "posix_spawnattr_setflags");
    }

    pid_t spawn()
    {
        if (!kSigpipeIgnored)
            throw std::runtime_error("SIGPIPE could not be ignored");
        if (!kAdoptsOrphans)
            throw std::runtime_error("this process cannot adopt its children's orphans");
        pid_t pid = -1;
        // glibc reports a failed exec, or a failed file action, here.
        const int error =
            posix_spawnp(&pid, argv_[0], &actions_, &attributes_, argv_.data(), envp_.data());
        if (error != 0)
            fail("could not start " + std::string(argv_[0]), error);
        // Recorded at once, since end_orphans() would take an unrecorded child for an orphan and
        // kill it.
        running_children().insert(pid);
        return pid;
    }

private:
    // The posix_spawn functions return their error code instead of setting errno.
    static void check(int error, const char* what)
    {
        if (error != 0)
            fail(what, error);
    }

    std::vector<std::string> env_strings_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

double timeout_scale()
{
    const char* setting = std::getenv("SCOPE_LESSON_TIMEOUT_SCALE");
    if (setting == nullptr)
        return 1.0;
    char* end = nullptr;
    const double scale = std::strtod(setting, &end);
    // The whole text must be a number: "2.5" passes, "2x" stops at the x and throws. Writing the
    // test as !(scale > 0) turns away NaN as well as zero and negatives.
    if (end == setting || *end != '\0' || !(scale > 0))
        throw std::invalid_argument("SCOPE_LESSON_TIMEOUT_SCALE is not a positive number");
    return scale;
}

} // namespace

milliseconds patience(milliseconds usual)
{
    // The environment is read on the first successful call and the result kept. With a scale of
    // 2.5, 200 ms becomes 500 ms.
    static const double scale = timeout_scale();
    return milliseconds(static_cast<milliseconds::rep>(static_cast<double>(usual.count()) * scale));
}

Fd::Fd(int fd) : fd_(fd)
{
    if (fd_ >= 0 && fd_ <= STDERR_FILENO) {
        // Takes the lowest free descriptor from 3 up and gives up the original. This matters when
        // the test itself runs with a standard stream closed, as a new pipe may then be given
        // descriptor 0.
        fd_ = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        // Saved before the close, which may change errno.
        const int error = errno;
        ::close(fd);
        if (fd_ < 0)
            fail("fcntl", error);
    }
}

Fd::Fd(Fd&& other) noexcept : fd_(other.fd_)
{
    other.fd_ = -1;
}

Fd& Fd::operator=(Fd&& other) noexcept
{
    // Without this check, assigning an Fd to itself would close its descriptor.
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
    // Marks the Fd empty, so closing it early and destroying it later closes the descriptor once.
    fd_ = -1;
}

Pipe make_pipe()
{
    int fds[2];
    // Close-on-exec keeps stray copies out of children. A child holding an extra write end would
    // keep the reader from seeing end of file.
    if (pipe2(fds, O_CLOEXEC) != 0)
        fail("pipe2");
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

Fd open_file(const std::string& path, int flags)
{
    // No mode is passed, so `flags` must not ask for the file to be created.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        fail("open " + path);
    return Fd(fd);
}

Fd file_with(const std::string& bytes)
{
    std::string path = testing::TempDir() + "scope-lesson-input-XXXXXX";
    // Replaces the X's in `path` itself, so the unlink below uses the name actually created.
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        fail("mkostemp " + path);
    Fd file(fd);
    unlink(path.c_str());
    write_all(file.get(), bytes);
    // Writing left the offset at the end; a child given the file would otherwise read nothing.
    if (lseek(file.get(), 0, SEEK_SET) != 0)
        fail("lseek");
    return file;
}

std::string rest_of(const Fd& file)
{
    off_t offset = lseek(file.get(), 0, SEEK_CUR);
    if (offset < 0)
        fail("lseek");
    std::string rest;
    char buffer[65536];
    ssize_t n = 0;
    // pread() works from its own offset and leaves the file's alone, so calling this again gives
    // the same bytes.
    while ((n = pread(file.get(), buffer, sizeof buffer, offset)) > 0) {
        rest.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    if (n < 0)
        fail("pread");
    return rest;
}

std::vector<std::string> lesson(const std::vector<std::string>& args)
{
    std::vector<std::string> argv;
    if (const char* wrapper = std::getenv("SCOPE_LESSON_WRAPPER")) {
        std::istringstream words(wrapper);
        // Splits on white space alone, with no quoting: "valgrind -q" becomes two arguments, and
        // so would a path containing a space.
        for (std::string word; words >> word;)
            argv.push_back(word);
    }
    argv.emplace_back(scope_lesson::kLessonPath);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

void PrintTo(const Exit& exit, std::ostream* os)
{
    switch (exit.how) {
    case Exit::How::exited:
        *os << "exit status " << exit.value;
        break;
    case Exit::How::killed_by_signal:
        *os << "killed by signal " << exit.value << " (" << strsignal(exit.value) << ")";
        break;
    case Exit::How::timed_out:
        *os << "timed out after " << exit.value << " ms, and was killed";
        break;
    }
}

Child::Child(const Command& command, const Streams& streams)
{
    Exec exec(command.argv, command.env);
    // Descriptors held by an Fd are above 2, so filling one standard stream cannot overwrite the
    // source of the next.
    exec.attach(streams.in, STDIN_FILENO);
    exec.attach(streams.out, STDOUT_FILENO);
    exec.attach(streams.err, STDERR_FILENO);
    exec.change_directory(command.cwd);
    exec.set_flags(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF); // process group 0: its own
    pid_ = exec.spawn();
}

Child::~Child()
{
    // wait() sets the pid to -1, so this runs only for a child that was never waited for.
    if (pid_ > 0) {
        kill_group();
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        running_children().erase(pid_);
        end_orphans();
    }
}

// Until the child is reaped its id cannot be reused, so its group is still
// the one it started.
void Child::kill_group() const
{
    ::kill(-pid_, SIGKILL);
}

bool Child::has_exited() const
{
    siginfo_t info{};
    // WNOWAIT leaves the child to be reaped later, which keeps its pid reserved. With WNOHANG, a
    // child still running leaves si_pid at 0, so the comparison below is false.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        fail("waitid");
    return info.si_pid == pid_;
}

Exit Child::wait(milliseconds timeout)
{
    if (pid_ <= 0)
        throw std::logic_error("the child has already been waited for");
    const auto deadline = Clock::now() + timeout;
    while (!has_exited() && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
    // Asked again so that a child which ended during the last sleep is not called timed out. A
    // timeout of 0 never sleeps and simply reports how things stand.
    const bool timed_out = !has_exited();
    // Whatever the child left running in its group goes with it.
    kill_group();
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR)
            fail("waitpid");
    }
    // Once reaped, the pid may be reused; left in the set, it would shield an orphan that came to
    // have the same number.
    running_children().erase(pid_);
    pid_ = -1;
    end_orphans();
    // Tested before the status, which for a child killed at the deadline would normally show only
    // the SIGKILL sent above.
    if (timed_out)
        return child::timed_out(timeout);
    if (WIFSIGNALED(status))
        return killed_by(WTERMSIG(status));
    return exited(WEXITSTATUS(status));
}

Terminal::Terminal(const Command& command, int err)
{
    int master_fd = -1;
    int slave_fd = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    if (openpty(&master_fd, &slave_fd, nullptr, nullptr, &size) != 0)
        fail("openpty");
    master = Fd(master_fd);
    const Fd slave(slave_fd);
    // openpty() leaves both ends inheritable. A child holding the master would keep its own
    // terminal from hanging up when the test closes its end.
    if (fcntl(master.get(), F_SETFD, FD_CLOEXEC) != 0 ||
        fcntl(slave.get(), F_SETFD, FD_CLOEXEC) != 0)
        fail("fcntl");
    const char* slave_name = ttyname(slave.get());
    if (slave_name == nullptr)
        fail("ttyname");
    // ttyname() returns a buffer that a later call may overwrite, hence the copy.
    const std::string slave_path = slave_name;

    // A new session's leader makes the first terminal it opens its
    // controlling terminal.
    Exec exec(command.argv, command.env);
    exec.open(STDIN_FILENO, slave_path.c_str(), O_RDWR);
    // Has to follow the open above, since it duplicates the terminal just placed on descriptor 0.
    exec.attach(STDIN_FILENO, STDOUT_FILENO);
    exec.attach(err == kTerminal ? STDIN_FILENO : err, STDERR_FILENO);
    exec.change_directory(command.cwd);
    // A session leader also leads a process group numbered by its own pid, which is what
    // kill_group() relies on.
    exec.set_flags(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
    // Until here the member's pid is -1, so an earlier throw leaves its destructor nothing to do.
    // This process's slave end closes on return, letting the master report the end once the
    // child's side has gone.
    child.pid_ = exec.spawn();
}

ssize_t read_some(int fd, std::string& into, Clock::time_point deadline)
{
    pollfd p{fd, POLLIN, 0};
    int ready = 0;
    // The time left is worked out anew after an interruption, so signals cannot stretch the
    // deadline.
    while ((ready = poll(&p, 1, remaining_ms(deadline))) < 0) {
        if (errno != EINTR)
            fail("poll");
    }
    if (ready == 0)
        return -1;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) < 0) {
        if (errno == EIO)
            return 0;
        if (errno != EINTR)
            fail("read");
    }
    into.append(buffer, static_cast<std::size_t>(n));
    return n;
}

std::string read_to_end(int fd, milliseconds timeout)
{
    // One deadline covers all the reads, so a slow trickle of output does not extend it.
    const auto deadline = Clock::now() + timeout;
    std::string got;
    ssize_t n = 0;
    while ((n = read_some(fd, got, deadline)) > 0) {
    }
    // Records a failure without stopping the test; the caller still gets what was read.
    if (n < 0)
        ADD_FAILURE() << "timed out after " << timeout.count()
                      << " ms waiting for the end of the child's output, having read " << got.size()
                      << " bytes";
    return got;
}

std::string read_bytes(int fd, std::size_t n, milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::string got;
    // Starts positive so that an `n` of 0, which reads nothing, is not taken for a timeout.
    ssize_t last = 1;
    while (got.size() < n && (last = read_some(fd, got, deadline)) > 0) {
    }
    if (last < 0)
        ADD_FAILURE() << "timed out after " << timeout.count() << " ms waiting for " << n
                      << " bytes, having read " << got.size();
    return got;
}

std::string read_for(int fd, milliseconds window)
{
    const auto deadline = Clock::now() + window;
    std::string got;
    // Stops at the end of the window or at end of file, and neither counts as a failure.
    while (read_some(fd, got, deadline) > 0) {
    }
    return got;
}

void write_all(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    // A write may take only part of the bytes, so the rest is offered again. There is no deadline:
    // on a blocking descriptor this waits while a living reader leaves the pipe full.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR)
            fail("writing to the child, which no longer reads its input");
        if (n > 0)
            done += static_cast<std::size_t>(n);
    }
}

Result run(const Command& command, int in, milliseconds timeout)
{
    // Scaled once, here; Child::wait() takes its timeout as given.
    timeout = patience(timeout);
    const auto deadline = Clock::now() + timeout;
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    Child child(command, {in, out.write.get(), err.write.get()});
    // This process must drop its write ends, or the pipes would never reach end of file.
    out.write.close();
    err.write.close();

    std::string collected[2];
    pollfd streams[] = {{out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}};
    int open = 2;
    while (open > 0 && Clock::now() < deadline) {
        // Both streams are watched together, so a child filling one pipe is not left blocked while
        // the other is being read.
        if (poll(streams, 2, remaining_ms(deadline)) < 0 && errno != EINTR)
            fail("poll");
        for (int i = 0; i < 2; ++i) {
            // A closed pipe may report only a hang-up, so any event leads to a read, which then
            // returns 0. Setting the descriptor to -1 makes poll() pass over that entry from then
            // on.
            if (streams[i].fd >= 0 && streams[i].revents != 0 &&
                read_some(streams[i].fd, collected[i], deadline) == 0) {
                streams[i].fd = -1;
                --open;
            }
        }
    }
    // A stream still open at the deadline is held by something the child
    // started, even if the child itself has exited: the run has not ended.
    // Waiting kills what is left of the child's group either way.
    Exit exit = child.wait(open > 0 ? milliseconds(0) : milliseconds(remaining_ms(deadline)));
    // Reports the whole allowance, not the part wait() was given: with 60000 ms allowed and 59000
    // spent reading, wait() gets 1000 but the result says 60000.
    if (open > 0 || exit.how == Exit::How::timed_out)
        exit = timed_out(timeout);
    return {std::move(collected[0]), std::move(collected[1]), exit};
}

std::string name_part(const std::string& text)
{
    std::string name;
    // Other characters become one underscore per run, with none at either end: "no C++ compiler
    // (gdb)" gives "no_Cpp_compiler_gdb".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "++") == 0) {
            name += "pp";
            ++i;
        } else if (std::isalnum(static_cast<unsigned char>(text[i])) != 0) {
            name += text[i];
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    if (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

testing::AssertionResult same_bytes(const char* actual_expr, const char* expected_expr,
                                    const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    // The comparison stops at the end of the shorter string, so when one begins with the other,
    // the offset is the shorter length: "abc" and "abcd" differ from byte 3.
    const auto differ = static_cast<std::size_t>(
        std::mismatch(actual.begin(),
                      actual.begin() +
                          static_cast<std::ptrdiff_t>(std::min(actual.size(), expected.size())),
                      expected.begin())
            .first -
        actual.begin());
    auto around = [&](const std::string& s) {
        // Starts 16 bytes early without wrapping below zero: a difference at 100 shows bytes 84 to
        // 131. The start never exceeds either length, so substr() does not throw.
        const std::size_t from = differ < 16 ? 0 : differ - 16;
        return testing::PrintToString(s.substr(from, 48));
    };
    return testing::AssertionFailure()
           << actual_expr << " and " << expected_expr << " differ from byte " << differ << "\n  "
           << actual_expr << " has " << actual.size() << " bytes, around there: " << around(actual)
           << "\n  " << expected_expr << " has " << expected.size()
           << " bytes, around there: " << around(expected);
}

} // namespace child
