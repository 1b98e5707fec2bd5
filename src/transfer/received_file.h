// Where a received file is written. Whatever name the sender gave, it is
// reduced to a plain base name inside the chosen folder; an existing file is
// never replaced (a " (1)" suffix instead). The bytes go to NAME.part, made
// anew, never through a link, and take NAME only once complete, so a
// transfer that fails leaves NAME.part and no complete-looking file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A plain base name from a name in a sender's header: no folders, no control
// bytes, no leading dots (which also rules out "." and ".."), not empty, and
// short enough for a suffix and ".part".
std::string CleanFileName(std::string_view name);

class ReceivedFile {
public:
    static constexpr size_t kLongestName = 200; // bytes, below the system's 255
    static constexpr int kMostSuffixes = 999;

    ReceivedFile() = default;
    ~ReceivedFile();
    ReceivedFile(const ReceivedFile&) = delete;
    ReceivedFile& operator=(const ReceivedFile&) = delete;

    // Makes FOLDER/NAME.part for the first NAME, from CleanFileName(wanted)
    // on with suffixes, of which neither NAME nor NAME.part exists. The mode
    // is 0644 less the umask.
    bool Open(const std::string& folder, std::string_view wanted);
    bool Write(std::string_view data);
    // Closes the file and gives it its name (the next free one, should NAME
    // have appeared meanwhile).
    bool Finish();
    // Closes the file and leaves it as NAME.part.
    void Abandon();
    // Closes the file and removes NAME.part: for a transfer that never began.
    void Discard();

    bool IsOpen() const { return fd_ >= 0; }
    int64_t Written() const { return written_; }
    // The name it has, or will have once finished; the path of it.
    const std::string& Name() const { return name_; }
    std::string PartName() const { return name_ + ".part"; }
    std::string Path() const { return folder_ + "/" + name_; }
    std::string PartPath() const { return folder_ + "/" + PartName(); }
    // The reason of the last failure, as the system words it.
    const std::string& Error() const { return error_; }

private:
    bool Fail(const std::string& what);
    bool Taken(const std::string& name) const;
    void CloseAll();

    std::string folder_;
    std::string base_;
    std::string name_;
    std::string error_;
    int dirFd_ = -1;
    int fd_ = -1;
    int suffix_ = 0;
    int64_t written_ = 0;
};
