#include "platform/device_access.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

DeviceOwner DeviceOwnerOf(const std::string& path)
{
    struct stat st {};
    // stat follows links, so a stable name yields the group of the device behind it.
    if (::stat(path.c_str(), &st) != 0)
        return {};
    DeviceOwner owner{.known = true, .gid = st.st_gid, .group = std::to_string(st.st_gid)};
    struct group entry {};
    struct group* found = nullptr;
    std::vector<char> buffer(16384);
    // getgrgid_r returns its error instead of setting errno. ERANGE means the buffer is too small:
    // it doubles from 16384 up to 1048576 bytes, and if that fails too the group stays a number.
    while (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found && found->gr_name)
        owner.group = found->gr_name;
    return owner;
}

int DeviceAccessError(const std::string& path)
{
    // The effective ids are the ones open(2) goes by.
    return ::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

std::vector<StablePortName> StablePortNames(const std::string& folder)
{
    std::vector<StablePortName> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        char target[PATH_MAX];
        if (!::realpath(path.c_str(), target))
            continue; // a link left behind by an adapter just pulled
        names.push_back({path, target});
    }
    ::closedir(dir);
    // readdir promises no order.
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return names;
}

namespace {

// Whether a descriptor of this process is open on the device `rdev`.
bool HeldByThisProcess(dev_t rdev)
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return false;
    bool held = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat st {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (::stat(link.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev) {
            held = true;
            break;
        }
    }
    ::closedir(dir);
    return held;
}

} // namespace

PortPresence PortPresenceOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) // follows the link, as open(2) will
        return PortPresence::Absent;
    if (!S_ISCHR(st.st_mode))
        return PortPresence::NotADevice;
    if (DeviceAccessError(path) != 0)
        return PortPresence::NotPermitted;
    if (HeldByThisProcess(st.st_rdev))
        return PortPresence::HeldHere;
    return PortPresence::Ready;
}
