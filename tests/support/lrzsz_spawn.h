// Starting one of lrzsz's programs (rb, sb, rx, sx, rz, sz) on a descriptor,
// as it runs on a board's console, and seeing it end: for the tests and the
// transfer benchmark alike.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// Starts /usr/bin/`program` with `args` in `folder`, its standard input and
// output `fd` and its errors to /dev/null; `closeFd` is closed in the child
// (-1: none). The child's process id, -1 when it could not start.
inline pid_t SpawnLrzsz(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                        int fd, int closeFd = -1)
{
    std::vector<std::string> argv = {"/usr/bin/" + program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 0);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (closeFd >= 0)
        posix_spawn_file_actions_addclose(&actions, closeFd);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Whether child `pid` has ended, without waiting; its exit code (-1 for a
// signal) into `code` and `exited` set once it has.
inline bool ReapedNow(pid_t pid, bool& exited, int& code)
{
    if (exited)
        return true;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid)
        return false;
    exited = true;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

// The children of this process that are lrzsz's programs, but `far`: the
// ones the terminal started for ZMODEM.
inline std::vector<pid_t> OurLrzszChildren(pid_t far)
{
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || end == entry->d_name || pid == far)
            continue;
        std::ifstream file("/proc/" + std::string(entry->d_name) + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        const std::string comm = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
        int ppid = 0;
        std::sscanf(stat.c_str() + close + 2, "%*c %d", &ppid);
        if (ppid == ::getpid() && (comm == "rz" || comm == "sz"))
            found.push_back(pid_t(pid));
    }
    ::closedir(proc);
    return found;
}
