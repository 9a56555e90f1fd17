#pragma once

// Reads the `#include "…"` lines of the engine's and the interface's folders and finds the two faults the folders'
// order forbids: a file that includes a folder standing above its own, and two rooms (subfolders) of one folder
// that include each other.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace includeline {

struct Folder {
    std::string path;      // from the top of the tree, without a trailing slash
    int rank;              // a folder may include folders of its rank or below
    bool checkRooms;       // whether its rooms must not include each other
};

// The engine's line, then the interface's line above it. A file belongs to the longest folder path that holds it,
// so update/ui/ is interface while update/ is engine. The programs beside the application share a rank; the record
// view, the movies window and the application that holds them follow each other. The application's rooms all
// answer to its controller, which calls on them in turn: only its folder is left without the rooms' check.
inline const std::vector<Folder>& folders()
{
    static const std::vector<Folder> line = {
        {"platform", 0, true},         {"foundation", 1, true},       {"update", 2, true},
        {"app/pixels", 3, true},       {"app/store", 4, true},        {"app/mixing", 5, true},
        {"app/capture", 6, true},      {"app/compositing", 7, true},  {"app/media", 8, true},
        {"app/export", 9, true},       {"app/engine", 10, true},      {"app/shell/defaults", 10, true},
        {"exporter", 11, true},
        {"appkit", 20, true},          {"app/media-ui", 21, true},
        {"controls", 22, true},        {"painter", 22, true},         {"helpers", 22, true},
        {"feedback", 22, true},        {"update/ui", 22, true},       {"automator", 22, true},
        {"app/recording-ui", 23, true}, {"app/movies-ui", 24, true},  {"app/shell", 25, false},
    };
    return line;
}

struct Violation {
    std::string file;  // from the top of the tree
    int line;
    std::string message;
    friend bool operator<(const Violation& a, const Violation& b)
    {
        return std::tie(a.file, a.line) < std::tie(b.file, b.line);
    }
};

// The folder that holds `path` (a file or an included name), or null.
inline const Folder* folderOf(const std::string& path, const std::vector<Folder>& line)
{
    const Folder* best = nullptr;
    for (const Folder& folder : line)
        if (path.compare(0, folder.path.size() + 1, folder.path + "/") == 0
            && (!best || folder.path.size() > best->path.size()))
            best = &folder;
    return best;
}

// The room of `path` in `folder`: its first subfolder, or "." for a file at the folder's top.
inline std::string roomOf(const std::string& path, const Folder& folder)
{
    const std::string rest = path.substr(folder.path.size() + 1);
    const auto slash = rest.find('/');
    return slash == std::string::npos ? std::string(".") : rest.substr(0, slash);
}

inline std::vector<Violation> check(const std::filesystem::path& root, const std::vector<Folder>& line = folders())
{
    namespace fs = std::filesystem;
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    struct Arrow {
        std::string file;
        int line;
        std::string included;
    };
    std::vector<Violation> violations;
    std::map<std::string, std::map<std::pair<std::string, std::string>, Arrow>> arrows;  // folder → rooms → first
    for (const Folder& folder : line) {
        const fs::path dir = root / folder.path;
        if (!fs::is_directory(dir))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".c"))
                continue;
            const std::string file = fs::relative(entry.path(), root).generic_string();
            const Folder* own = folderOf(file, line);
            if (own != &folder)
                continue;  // a folder nested in this one reads it
            std::ifstream in(entry.path());
            std::string text;
            for (int number = 1; std::getline(in, text); ++number) {
                std::smatch match;
                if (!std::regex_search(text, match, include))
                    continue;
                const std::string included = match[1];
                const Folder* target = folderOf(included, line);
                if (!target)
                    continue;
                if (target->rank > own->rank) {
                    violations.push_back({file, number, "includes " + included + " of " + target->path
                                                            + ", which stands above " + own->path});
                } else if (target == own && own->checkRooms) {
                    const std::string from = roomOf(file, *own), to = roomOf(included, *own);
                    if (from != to)
                        arrows[own->path].try_emplace({from, to}, Arrow{file, number, included});
                }
            }
        }
    }
    for (const auto& [folder, rooms] : arrows) {
        for (const auto& [pair, arrow] : rooms) {
            const auto back = rooms.find({pair.second, pair.first});
            if (back == rooms.end())
                continue;
            violations.push_back({arrow.file, arrow.line,
                                  "room " + pair.first + "/ of " + folder + " includes " + arrow.included
                                      + " of room " + pair.second + "/, which includes it back at "
                                      + back->second.file + ":" + std::to_string(back->second.line)});
        }
    }
    std::sort(violations.begin(), violations.end());
    return violations;
}

}  // namespace includeline
