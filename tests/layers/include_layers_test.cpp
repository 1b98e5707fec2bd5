// The folders of src/ are layers: an include may point sideways or down,
// never up, and no two files may include each other, however indirectly.
// The check reads the real tree, and is itself tried on a small tree with
// an upward include and a loop, so that it cannot pass by finding nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bottom to top. demo/ is the demo machine's own library, beside the parts.
const std::map<std::string, int> kRank = {
    {"base", 0}, {"platform", 1}, {"screen", 2}, {"link", 2}, {"input", 2},
    {"demo", 2}, {"interp", 3},   {"transfer", 3}, {"core", 4},   {"windows", 5},
};

// A header and its source are one unit: "screen/text_layer".
using Unit = std::string;

std::string FolderOf(const Unit& unit) { return unit.substr(0, unit.find('/')); }

std::map<Unit, std::set<Unit>> IncludeGraph(const fs::path& src, std::vector<std::string>& faults)
{
    static const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::map<Unit, std::set<Unit>> graph;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const fs::path path = entry.path();
        const std::string ext = path.extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
            continue;
        const fs::path relative = fs::relative(path, src);
        const Unit unit = (relative.parent_path() / relative.stem()).generic_string();
        if (relative.parent_path().empty() || !kRank.count(FolderOf(unit))) {
            faults.push_back("a file outside the ranked folders: " + relative.generic_string());
            continue;
        }
        graph[unit];
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            std::smatch match;
            if (!std::regex_search(line, match, include))
                continue;
            const fs::path target(match[1].str());
            if (!fs::exists(src / target))
                continue; // not one of ours (a test's or a generated header)
            const Unit to = (target.parent_path() / target.stem()).generic_string();
            if (to != unit)
                graph[unit].insert(to);
        }
    }
    return graph;
}

// Every fault of the tree at `src`, as a line for the failure message.
std::vector<std::string> LayeringFaults(const fs::path& src)
{
    std::vector<std::string> faults;
    const auto graph = IncludeGraph(src, faults);
    for (const auto& [from, targets] : graph) {
        for (const Unit& to : targets) {
            const auto rank = kRank.find(FolderOf(to));
            if (rank == kRank.end())
                faults.push_back("an include of an unranked folder: " + from + " -> " + to);
            else if (rank->second > kRank.at(FolderOf(from)))
                faults.push_back("an upward include: " + from + " -> " + to);
            // The demo machine is a program of its own: it stands on base/
            // alone, and the terminal never reaches into it.
            if (FolderOf(from) == "demo" && FolderOf(to) != "demo" && FolderOf(to) != "base")
                faults.push_back("the demo machine beyond base/: " + from + " -> " + to);
            if (FolderOf(to) == "demo" && FolderOf(from) != "demo")
                faults.push_back("the terminal reaching into the demo machine: " + from + " -> " + to);
        }
    }
    // A loop is an edge back to a unit still on the depth-first path.
    std::map<Unit, int> state; // 1 on the path, 2 done
    std::vector<Unit> path;
    std::function<void(const Unit&)> visit = [&](const Unit& unit) {
        state[unit] = 1;
        path.push_back(unit);
        if (const auto it = graph.find(unit); it != graph.end()) {
            for (const Unit& next : it->second) {
                if (state[next] == 1) {
                    std::string loop;
                    for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at)
                        loop += *at + " -> ";
                    faults.push_back("an include loop: " + loop + next);
                } else if (state[next] == 0) {
                    visit(next);
                }
            }
        }
        path.pop_back();
        state[unit] = 2;
    };
    for (const auto& [unit, targets] : graph)
        if (state[unit] == 0)
            visit(unit);
    return faults;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::ostringstream out;
    for (const std::string& line : lines)
        out << "\n  " << line;
    return out.str();
}

void Write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(IncludeLayers, NoIncludeInTheSourceTreeRunsUpwardOrInALoop)
{
    const std::vector<std::string> faults = LayeringFaults(TARNWICK_SOURCE_DIR);
    EXPECT_TRUE(faults.empty()) << Joined(faults);
}

TEST(IncludeLayers, TheCheckFindsAnUpwardIncludeALoopAndAnUnrankedFolder)
{
    QTemporaryDir dir;
    const fs::path src = dir.path().toStdString();
    Write(src / "base/ring.h", "#pragma once\n");
    Write(src / "screen/layer.h", "#include \"base/ring.h\"\n#include <vector>\n");
    Write(src / "core/model.h", "#include \"screen/layer.h\"\n");
    ASSERT_TRUE(LayeringFaults(src).empty()) << Joined(LayeringFaults(src));

    Write(src / "screen/layer.cpp", "#include \"screen/layer.h\"\n#include \"core/model.h\"\n");
    Write(src / "link/a.h", "#include \"link/b.h\"\n");
    Write(src / "link/b.h", "#include \"input/c.h\"\n");
    Write(src / "input/c.h", "#include \"link/a.h\"\n");
    Write(src / "extras/tool.h", "#include \"base/ring.h\"\n");
    const std::string found = Joined(LayeringFaults(src));
    EXPECT_NE(found.find("an upward include: screen/layer -> core/model"), std::string::npos) << found;
    EXPECT_NE(found.find("an include loop: "), std::string::npos) << found;
    EXPECT_NE(found.find("input/c"), std::string::npos) << found;
    EXPECT_NE(found.find("outside the ranked folders: extras/tool.h"), std::string::npos) << found;
}

TEST(IncludeLayers, TheCheckKeepsTheDemoMachineOnBaseAndTheTerminalOutOfIt)
{
    QTemporaryDir dir;
    const fs::path src = dir.path().toStdString();
    Write(src / "base/ring.h", "#pragma once\n");
    Write(src / "screen/layer.h", "#include \"base/ring.h\"\n");
    Write(src / "demo/machine.h", "#include \"base/ring.h\"\n");
    Write(src / "demo/machine.cpp", "#include \"demo/machine.h\"\n");
    ASSERT_TRUE(LayeringFaults(src).empty()) << Joined(LayeringFaults(src));

    Write(src / "demo/server.h", "#include \"screen/layer.h\"\n");
    Write(src / "interp/filter.h", "#include \"demo/machine.h\"\n");
    const std::string found = Joined(LayeringFaults(src));
    EXPECT_NE(found.find("the demo machine beyond base/: demo/server -> screen/layer"), std::string::npos) << found;
    EXPECT_NE(found.find("the terminal reaching into the demo machine: interp/filter -> demo/machine"),
              std::string::npos)
        << found;
}

} // namespace
