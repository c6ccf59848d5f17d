// Helper programs for the tests that use a sound server of their own: finding, starting, polling
// and ending them.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testproc {

namespace fs = std::filesystem;

inline bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        if (fs::exists(fs::path(dirs.substr(at, end - at)) / program)) return true;
        at = end + 1;
    }
    return false;
}

// Starts a program with its output and errors into a file; 0 when it could not start.
inline pid_t Spawn(const std::vector<std::string>& args, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

inline bool Running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

inline void End(pid_t pid, int signal) {
    if (pid <= 0) return;
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
}

inline std::string FileText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace testproc

namespace testproc {

// A PulseAudio daemon of the test's own: its socket, state and home in a fresh folder, with only
// the modules given (besides the socket); the program and the tools find it through the
// environment. Nothing of the desktop's own sound server or configuration is used.
struct TPulseServer {
    fs::path dir;
    pid_t daemon = 0;

    explicit TPulseServer(const std::string& tag) {
        dir = fs::temp_directory_path() / ("pictavo-" + tag + "-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", dir.c_str(), 1);
        setenv("PULSE_STATE_PATH", dir.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + Socket()).c_str(), 1);
        unsetenv("PULSE_SINK");
        unsetenv("PULSE_SOURCE");
    }
    ~TPulseServer() {
        End(daemon, SIGTERM);
        fs::remove_all(dir);
    }
    std::string Socket() const { return (dir / "native").string(); }
    std::string Log() const { return FileText((dir / "daemon.log.err").string()); }
    // Runs a tool to its end; true when it succeeded.
    bool Run(const std::vector<std::string>& args) const {
        const pid_t p = Spawn(args, (dir / "cmd.log").string());
        int status = 1;
        if (p > 0) waitpid(p, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Starts the daemon (-n: no default script; as root it warns but runs with --system=no) and
    // waits until it answers; an empty text when it does, else why not.
    std::string Start(const std::vector<std::string>& modules) {
        std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1",
                                         "--disallow-exit", "--use-pid-file=no", "--realtime=no",
                                         "--high-priority=no", "--log-target=stderr"};
        for (const std::string& m : modules) args.insert(args.end(), {"-L", m});
        args.insert(args.end(), {"-L", "module-native-protocol-unix auth-anonymous=1 socket=" + Socket()});
        daemon = Spawn(args, (dir / "daemon.log").string());
        if (daemon <= 0) return "pulseaudio could not be started";
        for (;;) {
            if (!Running(daemon)) return "the PulseAudio daemon ended:\n" + Log();
            if (Run({"pactl", "info"})) return {};
            usleep(50000);
        }
    }
};

} // namespace testproc
