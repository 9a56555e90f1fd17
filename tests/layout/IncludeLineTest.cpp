// The folders' order, as the includes follow it: the real tree, and small trees with each fault the order
// forbids.

#include "IncludeLine.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace {

std::string describe(const std::vector<includeline::Violation>& violations)
{
    std::string text;
    for (const auto& v : violations)
        text += v.file + ":" + std::to_string(v.line) + ": " + v.message + "\n";
    return text;
}

TEST(IncludeLine, NoFileIncludesAFolderAboveItsOwnOrARoomThatIncludesItsOwnRoom)
{
    const auto violations = includeline::check(TESSARO_SOURCE_DIR);
    EXPECT_TRUE(violations.empty()) << describe(violations);
}

struct TreeCase {
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::string> expected;  // file:line of each fault, in order
};

class IncludeLineTree : public testing::TestWithParam<TreeCase>
{
};

TEST_P(IncludeLineTree, FindsExactlyTheFaults)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const auto& [path, text] : GetParam().files) {
        const std::filesystem::path file = std::filesystem::path(root.path().toStdString()) / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    std::vector<std::string> found;
    const auto violations = includeline::check(root.path().toStdString());
    for (const auto& v : violations)
        found.push_back(v.file + ":" + std::to_string(v.line));
    EXPECT_EQ(found, GetParam().expected) << describe(violations);
}

const TreeCase kTrees[] = {
    {"EngineIncludesTheInterface",
     {{"app/store/library/A.h", "#pragma once\n#include \"appkit/Button.h\"\n"}},
     {"app/store/library/A.h:2"}},
    {"StoreIncludesCapture",
     {{"app/store/model/A.cpp", "#include \"app/store/model/A.h\"\n#include \"app/capture/core/XRScreen.h\"\n"}},
     {"app/store/model/A.cpp:2"}},
    {"InterfaceIncludesTheEngineAndTheWindowsBelowIt",
     {{"app/shell/Window.cpp", "#include \"app/engine/XREngineServices.h\"\n#include \"app/movies-ui/List.h\"\n"},
      {"app/movies-ui/List.cpp", "#include \"app/recording-ui/Pane.h\"\n#include \"appkit/Table.h\"\n"},
      {"app/recording-ui/Pane.cpp", "#include \"app/movies-ui/List.h\"\n"}},
     {"app/recording-ui/Pane.cpp:1"}},
    {"RoomsIncludingEachOther",
     {{"app/capture/pacer/P.h", "#pragma once\n#include \"app/capture/input/I.h\"\n"},
      {"app/capture/input/I.cpp", "#include \"app/capture/input/I.h\"\n  #  include \"app/capture/pacer/P.h\"\n"}},
     {"app/capture/input/I.cpp:2", "app/capture/pacer/P.h:2"}},
    {"RoomsIncludingDownwardOnly",
     {{"app/capture/session/S.cpp", "#include \"app/capture/core/C.h\"\n#include \"app/capture/recorder/R.h\"\n"},
      {"app/capture/recorder/R.h", "#include \"app/capture/core/C.h\"\n"}},
     {}},
    {"TopOfAFolderAndARoomIncludingEachOther",
     {{"app/media/Services.cpp", "#include \"app/media/camera/Recorder.h\"\n"},
      {"app/media/camera/Recorder.cpp", "#include \"app/media/Owners.h\"\n"}},
     {"app/media/Services.cpp:1", "app/media/camera/Recorder.cpp:1"}},
    {"TheLongestFolderWins",
     {{"update/ui/Panel.cpp", "#include \"appkit/Window.h\"\n"},
      {"update/Profile.cpp", "#include \"update/ui/Panel.h\"\n"}},
     {"update/Profile.cpp:1"}},
};

INSTANTIATE_TEST_SUITE_P(Trees, IncludeLineTree, testing::ValuesIn(kTrees),
                         [](const testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

}  // namespace
