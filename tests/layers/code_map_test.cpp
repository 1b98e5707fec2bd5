// docs/code_map.md gives every source file of src/ a line. A file added
// without one, or a line left behind for a file that is gone, fails here, so
// the map a newcomer reads is the tree as it is. The check reads the real
// tree and map, and is itself tried on a small tree with each fault.
#include "tree_check.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every .h and .cpp under `src`, as "core/terminal.cpp".
std::set<std::string> SourceFiles(const fs::path& src)
{
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
            files.insert(fs::relative(entry.path(), src).generic_string());
    }
    return files;
}

// The paths the map's file list gives a line: "- `core/terminal.cpp`: ...",
// between the "## Source files" heading and the next heading of that level.
std::set<std::string> ListedFiles(std::istream& map)
{
    static const std::regex item(R"(^\s*-\s+`([^`]+\.(h|cpp))`)");
    std::set<std::string> listed;
    bool inList = false;
    std::string line;
    while (std::getline(map, line)) {
        if (line.rfind("## ", 0) == 0) {
            inList = line == "## Source files";
            continue;
        }
        std::smatch match;
        if (inList && std::regex_search(line, match, item))
            listed.insert(match[1].str());
    }
    return listed;
}

std::vector<std::string> MapFaults(const fs::path& src, const fs::path& mapFile)
{
    std::vector<std::string> faults;
    std::ifstream map(mapFile);
    if (!map) {
        faults.push_back("no map at " + mapFile.string());
        return faults;
    }
    const std::set<std::string> present = SourceFiles(src);
    const std::set<std::string> listed = ListedFiles(map);
    for (const std::string& file : present)
        if (!listed.count(file))
            faults.push_back("a source file without a line in the map: " + file);
    for (const std::string& file : listed)
        if (!present.count(file))
            faults.push_back("a line in the map for a file that does not exist: " + file);
    return faults;
}

TEST(CodeMap, EverySourceFileHasALineAndEveryLineAFile)
{
    const std::vector<std::string> faults = MapFaults(TARNWICK_SOURCE_DIR, TARNWICK_CODE_MAP);
    EXPECT_TRUE(faults.empty()) << Joined(faults);
}

TEST(CodeMap, TheCheckFindsAFileWithoutALineAndALineWithoutAFile)
{
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    Write(root / "src/base/ring.h", "#pragma once\n");
    Write(root / "src/core/model.cpp", "\n");
    Write(root / "src/core/model.h", "#pragma once\n");
    const std::string heading = "# Map\n\n## Inherited names\n\n| `Timer1` | `core/model.h` |\n\n## Source files\n\n";
    Write(root / "map.md", heading +
                               "### base/\n\n- `base/ring.h`: the ring.\n\n### core/\n\n"
                               "- `core/model.h`: the model.\n- `core/model.cpp`: its work.\n\n## Timers\n");
    ASSERT_TRUE(MapFaults(root / "src", root / "map.md").empty()) << Joined(MapFaults(root / "src", root / "map.md"));

    // A file added without its line, a line kept for a file that went, and a
    // mention outside the file list, which does not count as a line.
    Write(root / "src/core/plan.cpp", "\n");
    Write(root / "map.md", heading +
                               "- `base/ring.h`: the ring.\n- `core/model.h`: the model.\n"
                               "- `core/model.cpp`: its work.\n- `core/gone.h`: a file that went.\n\n"
                               "## Timers\n\n- `core/plan.cpp`: named here only.\n");
    const std::string found = Joined(MapFaults(root / "src", root / "map.md"));
    EXPECT_NE(found.find("a source file without a line in the map: core/plan.cpp"), std::string::npos) << found;
    EXPECT_NE(found.find("a line in the map for a file that does not exist: core/gone.h"), std::string::npos)
        << found;
    EXPECT_EQ(found.find("base/ring.h"), std::string::npos) << found;

    EXPECT_FALSE(MapFaults(root / "src", root / "missing.md").empty());
}

} // namespace
