// Runs one test of the running test program in a process of its own, with variables added to its
// environment and its working folder chosen: for what must be seen from outside (a library
// loaded at start, a process that must keep running). The child's test reads the variable that
// says it is the child and skips itself otherwise.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace selfrun {

struct TResult {
    int Status = -1; // the exit status; -1 when it did not end normally
    std::string Errors; // what it wrote to the standard error
};

// Runs `program` (default: this test program) with --gtest_filter=`test` in `folder`, its
// environment extended by `vars` ("NAME=value"), its output into files under `folder`.
inline TResult Run(const std::string& test, const std::vector<std::string>& vars, const std::string& folder,
                   std::string program = {}) {
    if (program.empty()) program = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string out = folder + "/child.out", err = folder + "/child.err";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    for (const std::string& v : vars) env.push_back(v);
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=" + test;
    argv = {program.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    TResult r;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) r.Status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    r.Errors = text.str();
    return r;
}

} // namespace selfrun
