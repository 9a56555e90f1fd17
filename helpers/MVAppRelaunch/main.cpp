// MVAppRelaunch PID PATH: waits while this program's parent is the process PID, then opens PATH and ends.
//
// The application starts it as a direct child right before it quits; when the application has gone, this
// program has another parent and the wait ends. PATH is an application folder (its `Tessaro` is started), an
// executable (started as it is) or any other file (handed to xdg-open). Whatever is started runs in a session
// of its own. Exit status 0 once PATH was opened, 1 for missing arguments or when nothing could be started.

#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

constexpr char kApplicationProgramName[] = "Tessaro";

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Returns once the parent is no longer `pid`. The parent's exit is awaited through a process descriptor; where
// the kernel has none, the parent is asked again each second.
void waitWhileParentIs(pid_t pid)
{
    while (::getppid() == pid) {
        const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
        // Asked again after opening: while the parent is still `pid`, the descriptor is the parent's, never a
        // later process that reuses the id.
        if (fd >= 0 && ::getppid() == pid) {
            pollfd waiting{fd, POLLIN, 0};
            while (::poll(&waiting, 1, -1) < 0 && errno == EINTR) {
            }
        } else if (fd < 0) {
            ::sleep(1);
        }
        if (fd >= 0)
            ::close(fd);
    }
}

bool spawn(const char* program, char* const argv[], bool searchPath)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int rc = searchPath ? ::posix_spawnp(&child, program, nullptr, &attributes, argv, environ)
                              : ::posix_spawn(&child, program, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        std::fprintf(stderr, "MVAppRelaunch: could not start %s: %s\n", program, std::strerror(rc));
    return rc == 0;
}

bool open(std::string path)
{
    // Absolute, so that no path can be taken for an option.
    if (path.empty() || path.front() != '/') {
        char* cwd = ::getcwd(nullptr, 0);
        path = std::string(cwd ? cwd : "") + "/" + path;
        std::free(cwd);
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        const std::string application = path + "/" + kApplicationProgramName;
        if (isExecutableFile(application)) {
            char* argv[] = {const_cast<char*>(application.c_str()), nullptr};
            return spawn(application.c_str(), argv, false);
        }
    } else if (isExecutableFile(path)) {
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        return spawn(path.c_str(), argv, false);
    }
    char opener[] = "xdg-open";
    char* argv[] = {opener, const_cast<char*>(path.c_str()), nullptr};
    return spawn(opener, argv, true);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "Usage: MVAppRelaunch PID PATH\n");
        return 1;
    }
    // A C conversion: text that is no number reads 0, which is never the parent's id.
    waitWhileParentIs(pid_t(std::atoi(argv[1])));
    return open(argv[2]) ? 0 : 1;
}
