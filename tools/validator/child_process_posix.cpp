/*
 * Starts a program with its output and error tied to two pipes, then loops in a single thread that
 * watches for the child's exit, enforces the deadline and empties both pipes. Because both are
 * read in each turn, a child that writes a lot to one does not block on a full pipe. The wait
 * status is turned into an outcome only after the loop, with a timeout taking precedence over the
 * signal that enforced it. Failures before the start are returned in the outcome, with the pipes
 * opened so far closed again.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "child_process.h"

// POSIX leaves this declaration to the program; passing it on gives the child the caller's
// environment.
extern char** environ;

namespace qvvalidate {

namespace {

std::string SignalText(int sig) {
    const char* name = strsignal(sig);
    return "signal " + std::to_string(sig) + (name != nullptr ? std::string(" (") + name + ")" : std::string());
}

// Reads what is available on `fd` into `into`; false once the pipe is closed.
bool Drain(int fd, std::string* into) {
    char chunk[8192];
    for (;;) {
        // Relies on the descriptor being non-blocking: otherwise the read after the last available
        // byte would wait for the child and the deadline would not be checked.
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            into->append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // Zero bytes means that all write ends are closed. Other errors end reading too, so the
        // caller does not poll a broken descriptor again.
        return false;
    }
}

}  // namespace

ChildOutcome RunChild(const std::vector<std::string>& argv, double time_limit_seconds) {
    ChildOutcome outcome;
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps these descriptors out of programs started by other threads, which would
    // hold the pipes open. The copies made by dup2 below do not carry the flag, so the child keeps
    // its 1 and 2.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        outcome.failure = std::string("pipe: ") + std::strerror(errno);
        return outcome;
    }
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        outcome.failure = std::string("pipe: ") + std::strerror(errno);
        close(out_pipe[0]);
        close(out_pipe[1]);
        return outcome;
    }
    std::vector<char*> args;
    // The spawn call wants non-const pointers. They point into the strings of `argv`, which must
    // stay unchanged until the call returns.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go, or the pipes would never report their end even after the
    // child has exited.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        outcome.failure = "cannot start " + argv[0] + ": " + std::strerror(rc);
        close(out_pipe[0]);
        close(err_pipe[0]);
        return outcome;
    }
    outcome.started = true;
    fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);

    const auto deadline = start + std::chrono::duration<double>(time_limit_seconds);
    bool out_open = true;
    bool err_open = true;
    bool exited = false;
    int status = 0;
    // The check's own time: to its exit, not to when the last holder of its pipes lets go.
    auto ended = start;
    // Until the child has exited and both pipes are drained, or time is up.
    while (!exited || out_open || err_open) {
        if (!exited) {
            const pid_t r = waitpid(pid, &status, WNOHANG);
            // A result of 0 means the child is still running. An interrupted call is simply tried
            // again in the next turn.
            exited = r == pid || (r < 0 && errno != EINTR);
            if (exited) ended = std::chrono::steady_clock::now();
        }
        const auto now = std::chrono::steady_clock::now();
        // Tested after waitpid, so a child found to have exited in this turn is not called late.
        if (!exited && now >= deadline) {
            outcome.timed_out = true;
            kill(pid, SIGKILL);
            // Waits for the killed child so that it does not remain as a zombie.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            ended = std::chrono::steady_clock::now();
            break;
        }
        pollfd fds[2];
        nfds_t count = 0;
        // A closed pipe is left out, because poll would report its hang-up at once each time and
        // the loop would spin.
        if (out_open) fds[count++] = {out_pipe[0], POLLIN, 0};
        if (err_open) fds[count++] = {err_pipe[0], POLLIN, 0};
        // Short waits: the child's exit is noticed by waitpid, not by poll.
        const int ready = poll(fds, count, count > 0 ? 20 : 0);
        // With both pipes closed but the child still running, poll returns immediately; this pause
        // keeps the loop from using a full core.
        if (count == 0) usleep(5000);
        if (ready < 0 && errno != EINTR) break;
        if (out_open) out_open = Drain(out_pipe[0], &outcome.out);
        if (err_open) err_open = Drain(err_pipe[0], &outcome.err);
    }
    close(out_pipe[0]);
    close(err_pipe[0]);

    outcome.seconds = std::chrono::duration<double>(ended - start).count();
    // Must be tested first: the child was killed with SIGKILL, so its status would otherwise read
    // as a crash.
    if (outcome.timed_out) {
        outcome.failure = "timed out after " + std::to_string(static_cast<int>(time_limit_seconds)) + " s";
    } else if (WIFSIGNALED(status)) {
        outcome.crashed = true;
        outcome.failure = "crashed: " + SignalText(WTERMSIG(status));
    } else if (WIFEXITED(status)) {
        outcome.exit_code = WEXITSTATUS(status);
    }
    return outcome;
}

std::string SelfExecutable() {
    char path[4096];
    // readlink writes no terminator, so one byte is kept free for it.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    path[n] = '\0';
    return path;
}

}  // namespace qvvalidate
