/*
 * Writes incoming bytes to a .part file and renames it when complete. Open finds a free name and
 * creates the file, Write appends, and Finish, Abandon or Discard ends it. Files are created,
 * renamed and removed relative to the folder descriptor taken in Open, so they stay in that folder
 * even if its path is renamed meanwhile.
 */
#include "transfer/received_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "prog.bas" with suffix 2 is "prog (2).bas"; a name without an extension,
// or one whose only dot leads, takes the suffix at its end.
std::string WithSuffix(const std::string& base, int suffix)
{
    if (suffix == 0)
        return base;
    const size_t dot = base.rfind('.');
    // Only the last dot counts: "a.tar.gz" with suffix 1 becomes "a.tar (1).gz".
    const size_t at = (dot == std::string::npos || dot == 0) ? base.size() : dot;
    return base.substr(0, at) + " (" + std::to_string(suffix) + ")" + base.substr(at);
}

// Cuts at `limit` bytes without splitting a UTF-8 sequence.
std::string CutToLength(std::string name, size_t limit)
{
    if (name.size() <= limit)
        return name;
    size_t at = limit;
    // name[at] is the first byte dropped. A continuation byte there means the cut falls inside a
    // character, so it moves back to the lead byte: 199 ASCII bytes and a two-byte letter are cut
    // to 199, not 200.
    while (at > 0 && (uint8_t(name[at]) & 0xC0) == 0x80)
        --at;
    name.resize(at);
    return name;
}

} // namespace

std::string CleanFileName(std::string_view name)
{
    // Both separators count, whatever system the sender runs: "..\docs\.prog.bas" ends up as
    // "prog.bas".
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    std::string clean;
    for (const char c : name)
        if (uint8_t(c) >= 0x20 && uint8_t(c) != 0x7F)
            clean += c;
    const size_t first = clean.find_first_not_of(". ");
    clean.erase(0, first == std::string::npos ? clean.size() : first);
    while (!clean.empty() && (clean.back() == ' ' || clean.back() == '.'))
        clean.pop_back();
    clean = CutToLength(std::move(clean), ReceivedFile::kLongestName);
    return clean.empty() ? "received" : clean;
}

ReceivedFile::~ReceivedFile()
{
    CloseAll();
}

bool ReceivedFile::Fail(const std::string& what)
{
    error_ = what + ": " + std::strerror(errno);
    return false;
}

void ReceivedFile::CloseAll()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (dirFd_ >= 0)
        ::close(dirFd_);
    fd_ = dirFd_ = -1;
}

bool ReceivedFile::Taken(const std::string& name) const
{
    struct stat st;
    // A dangling link counts as taken, and so does a name whose check fails for a reason other
    // than absence.
    return ::fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

bool ReceivedFile::Open(const std::string& folder, std::string_view wanted)
{
    CloseAll();
    folder_ = folder;
    base_ = CleanFileName(wanted);
    name_ = base_;
    written_ = 0;
    dirFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0)
        return Fail(folder);
    for (suffix_ = 0; suffix_ <= kMostSuffixes; ++suffix_) {
        name_ = WithSuffix(base_, suffix_);
        if (Taken(name_))
            continue;
        // O_EXCL leaves an earlier transfer's .part alone: EEXIST tries the next suffix, while
        // another error ends the search.
        fd_ = ::openat(dirFd_, PartName().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ >= 0)
            return true;
        if (errno != EEXIST)
            return Fail(PartName());
    }
    // The errno left by the loop may not tell why it ran out, so one is set for Fail.
    errno = EEXIST;
    return Fail(base_);
}

bool ReceivedFile::Write(std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(PartName());
        data.remove_prefix(size_t(n));
        written_ += n;
    }
    return true;
}

bool ReceivedFile::Finish()
{
    // close can report a write error held back until now, so the final name is given only after it
    // succeeds.
    if (::close(fd_) != 0) {
        fd_ = -1;
        return Fail(PartName());
    }
    fd_ = -1;
    // Never over a file that appeared under the name meanwhile: the rename
    // that refuses to replace, or a hard link where the file system has no
    // such rename; each failing with EEXIST moves on to the next suffix.
    const std::string part = PartName();
    for (; suffix_ <= kMostSuffixes; name_ = WithSuffix(base_, ++suffix_)) {
        if (::renameat2(dirFd_, part.c_str(), dirFd_, name_.c_str(), RENAME_NOREPLACE) == 0)
            break;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return Fail(part);
        if (::linkat(dirFd_, part.c_str(), dirFd_, name_.c_str(), 0) == 0) {
            ::unlinkat(dirFd_, part.c_str(), 0);
            break;
        }
        if (errno != EEXIST)
            return Fail(part);
    }
    if (suffix_ > kMostSuffixes) {
        // name_ has moved past the last suffix; cutting the five bytes of ".part" makes PartName()
        // match the file on disk again.
        name_ = part.substr(0, part.size() - 5);
        errno = EEXIST;
        return Fail(base_);
    }
    CloseAll();
    return true;
}

void ReceivedFile::Abandon()
{
    CloseAll();
}

void ReceivedFile::Discard()
{
    // Once Finish or Abandon has closed the file, nothing is removed.
    if (fd_ >= 0 && dirFd_ >= 0)
        ::unlinkat(dirFd_, PartName().c_str(), 0);
    CloseAll();
}
