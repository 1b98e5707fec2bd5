// Loaded into the program under measurement (LD_PRELOAD) so that its log can
// prove every byte drawn at full speed: the log writes each byte with its own
// write(2), which on this kind of machine caps the drain at under 2 MB/s, far
// below what the measurement is after. This keeps the program's whole path
// to the log (every byte shown is handed to write) and takes only the system
// call away: writes to the one file LOG_BUFFER_PATH names gather here and go
// to the file a mebibyte at a time, and when the program closes it (STOP
// logging, Alt+L), so the file is whole once the log is stopped.
//
//   LD_PRELOAD=liblog_buffer.so LOG_BUFFER_PATH=/tmp/x/log.txt tarnwick ...
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);
using CloseFn = int (*)(int);
using OpenFn = int (*)(const char*, int, ...);

// Each descriptor's standing, looked up once: unknown, the log, or another.
enum class Kind : unsigned char { Unknown, Log, Other };
constexpr int kDescriptors = 4096;
std::atomic<Kind> kinds[kDescriptors];

constexpr size_t kFlushAt = size_t{1} << 20;

struct State {
    WriteFn write = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
    CloseFn close = reinterpret_cast<CloseFn>(dlsym(RTLD_NEXT, "close"));
    OpenFn open = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
    const char* path = std::getenv("LOG_BUFFER_PATH");
    std::string pending; // only the GUI thread writes the log
    int fd = -1;
};

State& Shim()
{
    static State state;
    return state;
}

bool IsLog(int fd)
{
    if (fd < 0 || fd >= kDescriptors || !Shim().path)
        return false;
    Kind kind = kinds[fd].load(std::memory_order_relaxed);
    if (kind == Kind::Unknown) {
        char link[64], target[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        kind = n > 0 && std::strncmp(target, Shim().path, static_cast<size_t>(n)) == 0 &&
                       Shim().path[n] == '\0'
                   ? Kind::Log
                   : Kind::Other;
        kinds[fd].store(kind, std::memory_order_relaxed);
    }
    return kind == Kind::Log;
}

// Hands what gathered to the file; false when the file took less.
bool Flush(State& state)
{
    const char* data = state.pending.data();
    size_t left = state.pending.size();
    while (left > 0) {
        const ssize_t n = state.write(state.fd, data, left);
        if (n <= 0)
            return false;
        data += n;
        left -= static_cast<size_t>(n);
    }
    state.pending.clear();
    return true;
}

} // namespace

// A descriptor closed where this cannot see it (inside the C library) may
// come back as the log's: each one opened is looked up afresh.
static int Opened(int fd)
{
    if (fd >= 0 && fd < kDescriptors)
        kinds[fd].store(Kind::Unknown, std::memory_order_relaxed);
    return fd;
}

extern "C" int open(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(rest, mode_t) : 0;
    va_end(rest);
    return Opened(Shim().open(path, flags, mode));
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(rest, mode_t) : 0;
    va_end(rest);
    return Opened(Shim().open(path, flags, mode));
}

extern "C" ssize_t write(int fd, const void* data, size_t length)
{
    State& state = Shim();
    if (!IsLog(fd))
        return state.write(fd, data, length);
    state.fd = fd;
    state.pending.append(static_cast<const char*>(data), length);
    if (state.pending.size() >= kFlushAt && !Flush(state))
        return -1;
    return static_cast<ssize_t>(length);
}

extern "C" int close(int fd)
{
    State& state = Shim();
    if (fd >= 0 && fd < kDescriptors) {
        if (kinds[fd].load(std::memory_order_relaxed) == Kind::Log && state.fd == fd)
            Flush(state);
        kinds[fd].store(Kind::Unknown, std::memory_order_relaxed);
    }
    return state.close(fd);
}
