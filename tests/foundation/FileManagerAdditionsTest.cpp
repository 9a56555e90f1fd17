#include "foundation/FileManagerAdditions.h"
#include "tests/common/AsUnprivilegedUser.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace foundation;

namespace {

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    ASSERT_EQ(file.write(contents), contents.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes each entry in `folder`: a name ending in "/" is a folder, "name->target" a symbolic link, anything else
// a small file.
void makeEntries(const QString& folder, const QStringList& entries)
{
    for (const QString& entry : entries) {
        if (entry.endsWith(QLatin1Char('/'))) {
            ASSERT_TRUE(QDir(folder).mkpath(entry.chopped(1)));
        } else if (entry.contains(QLatin1String("->"))) {
            const QStringList parts = entry.split(QLatin1String("->"));
            ASSERT_TRUE(QFile::link(parts[1], folder + QLatin1Char('/') + parts[0]));
        } else {
            writeFile(folder + QLatin1Char('/') + entry, entry.toUtf8());
        }
    }
}


}  // namespace

// --- validatedFileName ---

struct FileNameCase
{
    const char* label;
    QString input;
    QString expected;  // null: refused
};

class ValidatedFileName : public testing::TestWithParam<FileNameCase> {};

TEST_P(ValidatedFileName, CleansCutsAndRefuses)
{
    const FileNameCase& c = GetParam();
    const QString result = validatedFileName(c.input);
    EXPECT_EQ(result.isNull(), c.expected.isNull());
    EXPECT_EQ(result, c.expected);
    if (result.isNull())
        return;
    // What comes out is a name the file system takes as it is.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(::mkdir(QFile::encodeName(dir.filePath(result)).constData(), 0700), 0) << std::strerror(errno);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{result});
}

const QString kEAcuteDecomposed = QStringLiteral("e\u0301");  // 3 bytes of UTF-8, one character

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidatedFileName,
    testing::Values(
        FileNameCase{"SlashBecomesColon", QStringLiteral("a/b"), QStringLiteral("a:b")},
        FileNameCase{"PlainNameStays", QStringLiteral("Recording 2024-05-01"), QStringLiteral("Recording 2024-05-01")},
        FileNameCase{"ControlCharactersGo", QStringLiteral("Tab\tNew\nLine\x01"), QStringLiteral("TabNewLine")},
        FileNameCase{"FormatCharactersGo", QStringLiteral("zero\u200Bwidth"), QStringLiteral("zerowidth")},
        FileNameCase{"ComposedBecomesDecomposed", QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301")},
        FileNameCase{"LoneSurrogateIsReplaced", QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"),
                     QStringLiteral("a\uFFFDb")},
        FileNameCase{"AsciiCutTo255", QString(300, QLatin1Char('x')), QString(255, QLatin1Char('x'))},
        FileNameCase{"ThreeByteCharactersCutWhole", QString(100, QChar(0x65E5)), QString(85, QChar(0x65E5))},
        FileNameCase{"FourByteCharactersCutWhole", QStringLiteral("\U0001F600").repeated(70),
                     QStringLiteral("\U0001F600").repeated(63)},
        FileNameCase{"AccentStaysWithItsLetter", QStringLiteral("a") + kEAcuteDecomposed.repeated(100),
                     QStringLiteral("a") + kEAcuteDecomposed.repeated(84)},
        FileNameCase{"EmptyIsRefused", QStringLiteral(""), QString()},
        FileNameCase{"DotIsRefused", QStringLiteral("."), QString()},
        FileNameCase{"DotDotIsRefused", QStringLiteral(".."), QString()},
        FileNameCase{"OnlyControlCharactersIsRefused", QStringLiteral("\x01\x02"), QString()},
        FileNameCase{"DotDotHiddenBehindControlIsRefused", QStringLiteral(".\x7f."), QString()},
        FileNameCase{"ThreeDotsStay", QStringLiteral("..."), QStringLiteral("...")}),
    [](const testing::TestParamInfo<FileNameCase>& info) { return std::string(info.param.label); });

// --- free paths ---

struct FreePathCase
{
    const char* label;
    QStringList present;
    QString desired;
    QString expectedUnique;
    QString expectedDuplicate;
};

class FreePaths : public testing::TestWithParam<FreePathCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        makeEntries(m_dir.path(), GetParam().present);
    }
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QTemporaryDir m_dir;
};

TEST_P(FreePaths, UniquePathCountsFromTwo)
{
    EXPECT_EQ(uniquePathForFileWithDesiredPath(path(GetParam().desired)), path(GetParam().expectedUnique));
}

TEST_P(FreePaths, DuplicatePathAddsCopyThenCountsFromOne)
{
    EXPECT_EQ(pathForDuplicateOfFileAtPath(path(GetParam().desired)), path(GetParam().expectedDuplicate));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FreePaths,
    testing::Values(
        FreePathCase{"NothingThere", {}, "Clip.mov", "Clip.mov", "Clip.mov"},
        FreePathCase{"TwoTaken", {"Clip.mov", "Clip 2.mov"}, "Clip.mov", "Clip 3.mov", "Clip copy.mov"},
        FreePathCase{"Folder", {"Rec/"}, "Rec", "Rec 2", "Rec copy"},
        FreePathCase{"CopyTaken", {"a.txt", "a copy.txt"}, "a.txt", "a 2.txt", "a copy 1.txt"},
        FreePathCase{"CopiesTaken", {"a.txt", "a copy.txt", "a copy 1.txt"}, "a.txt", "a 2.txt", "a copy 2.txt"},
        FreePathCase{"OnlyLastExtension", {"a.tar.gz"}, "a.tar.gz", "a.tar 2.gz", "a.tar copy.gz"},
        FreePathCase{"HiddenNameHasNoExtension", {".hidden"}, ".hidden", ".hidden 2", ".hidden copy"},
        FreePathCase{"DanglingLinkCountsAsTaken", {"Link->missing-target"}, "Link", "Link 2", "Link copy"}),
    [](const testing::TestParamInfo<FreePathCase>& info) { return std::string(info.param.label); });

TEST(DuplicateFile, CopiesAFolderWithItsFilesAndLinks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    makeEntries(dir.path(), {"Rec/", "Rec/Video", "Rec/.Info", "Rec/sub/", "Rec/sub/deep", "Rec/link->Video"});
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("Rec/Video")).constData(), 0640), 0);

    platform::Error error;
    const QString copy = duplicateFileAtPath(dir.filePath("Rec"), &error);
    ASSERT_EQ(copy, dir.filePath("Rec copy")) << qPrintable(error.description());
    EXPECT_EQ(readFile(copy + "/Video"), "Rec/Video");
    EXPECT_EQ(readFile(copy + "/.Info"), "Rec/.Info");
    EXPECT_EQ(readFile(copy + "/sub/deep"), "Rec/sub/deep");
    EXPECT_EQ(QFileInfo(copy + "/link").symLinkTarget(), copy + "/Video");
    EXPECT_TRUE(QFileInfo(copy + "/link").isSymLink());
    EXPECT_EQ(QFileInfo(copy + "/Video").permissions(), QFileInfo(dir.filePath("Rec/Video")).permissions());
    EXPECT_EQ(readFile(dir.filePath("Rec/Video")), "Rec/Video");
}

TEST(DuplicateFile, MissingSourceGivesNullAndThePosixError)
{
    QTemporaryDir dir;
    platform::Error error;
    EXPECT_TRUE(duplicateFileAtPath(dir.filePath("missing"), &error).isNull());
    EXPECT_EQ(error.domain(), platform::NSPOSIXErrorDomain);
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_EQ(error.userInfo().value(platform::NSFilePathErrorKey).toString(), dir.filePath("missing"));
}

// --- folder size and file type ---

TEST(TotalFileSize, SumsTheFilesOfOneLevelHiddenIncluded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.filePath("a"), QByteArray(10, 'a'));
    writeFile(dir.filePath(".hidden"), QByteArray(5, 'h'));
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    writeFile(dir.filePath("sub/inner"), QByteArray(100, 'i'));
    writeFile(dir.filePath("b"), QByteArray(20, 'b'));

    EXPECT_EQ(totalFileSizeOfItemAtPath(dir.path()), 35u);
    EXPECT_EQ(totalFileSizeOfItemAtPath(dir.filePath("sub")), 100u);
    EXPECT_EQ(totalFileSizeOfItemAtPath(dir.filePath("a")), 0u);
    EXPECT_EQ(totalFileSizeOfItemAtPath(dir.filePath("missing")), 0u);
    EXPECT_EQ(totalFileSizeOfItemAtPath(QString()), 0u);
}

class FileType : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
    }
    QTemporaryDir m_dir;
};

TEST_F(FileType, DescribesTheFileWithoutTheNewline)
{
    writeFile(m_dir.filePath("notes"), "plain words\n");
    EXPECT_EQ(fileTypeForFileAtPath(m_dir.filePath("notes")), QStringLiteral("ASCII text"));
    EXPECT_EQ(fileTypeForFileAtPath(m_dir.path()), QStringLiteral("directory"));
}

TEST_F(FileType, ANameThatLooksLikeAnOptionIsAFile)
{
    writeFile(m_dir.filePath("--version"), "plain words\n");
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    const QString type = fileTypeForFileAtPath(QStringLiteral("--version"));
    QDir::setCurrent(previous);
    EXPECT_EQ(type, QStringLiteral("ASCII text"));
}

// --- moving folder contents ---

struct MoveContentsCase
{
    const char* label;
    QStringList source;
    QStringList destination;
    bool replace;
    QStringList expectedSource;       // entries left, sorted
    QStringList expectedDestination;  // entries after, sorted
    QByteArray expectedTakenContents; // what the destination's "taken" file holds afterwards
};

class MoveContents : public testing::TestWithParam<MoveContentsCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkdir("from"));
        ASSERT_TRUE(QDir(m_dir.path()).mkdir("into"));
        makeEntries(m_dir.filePath("from"), GetParam().source);
        for (const QString& entry : GetParam().destination)
            writeFile(m_dir.filePath("into/" + entry), "old");
    }
    QStringList entries(const QString& folder) const
    {
        return QDir(m_dir.filePath(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                                                      QDir::Name);
    }
    QTemporaryDir m_dir;
};

TEST_P(MoveContents, MovesVisibleEntriesAndRespectsReplace)
{
    const MoveContentsCase& c = GetParam();
    platform::Error error;
    ASSERT_TRUE(moveContentsOfDirectoryAtPath(m_dir.filePath("from"), m_dir.filePath("into"), c.replace, &error))
        << qPrintable(error.description());
    EXPECT_EQ(entries("from"), c.expectedSource);
    EXPECT_EQ(entries("into"), c.expectedDestination);
    if (!c.expectedTakenContents.isEmpty()) {
        EXPECT_EQ(readFile(m_dir.filePath("into/taken")), c.expectedTakenContents);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveContents,
    testing::Values(
        MoveContentsCase{"IntoEmpty", {"a", "b/", "b/inner"}, {}, false, {}, {"a", "b"}, {}},
        MoveContentsCase{"HiddenStay", {".Info", "a"}, {}, false, {".Info"}, {"a"}, {}},
        MoveContentsCase{"TakenStaysWithoutReplace", {"taken", "a"}, {"taken"}, false, {"taken"}, {"a", "taken"}, "old"},
        MoveContentsCase{"TakenIsReplaced", {"taken", "a"}, {"taken"}, true, {}, {"a", "taken"}, "taken"}),
    [](const testing::TestParamInfo<MoveContentsCase>& info) { return std::string(info.param.label); });

TEST(MoveContentsFailure, ASourceThatCannotBeListedFails)
{
    QTemporaryDir dir;
    platform::Error error;
    EXPECT_FALSE(moveContentsOfDirectoryAtPath(dir.filePath("missing"), dir.path(), false, &error));
    EXPECT_EQ(error.domain(), platform::NSPOSIXErrorDomain);
    EXPECT_EQ(error.code(), ENOENT);
}

TEST(MoveContentsFailure, AnUnreadableSourceFails)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("from"));
    writeFile(dir.filePath("from/a"), "a");
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("from")).constData(), 0300), 0);
    EXPECT_TRUE(runAsUnprivilegedUser(
        [&] {
            platform::Error error;
            return !moveContentsOfDirectoryAtPath(dir.filePath("from"), dir.path(), false, &error) &&
                   error.code() == EACCES;
        },
        {dir.path()}));
    ::chmod(QFile::encodeName(dir.filePath("from")).constData(), 0700);
}

TEST(MoveContentsFailure, AnEntryThatCannotMoveStopsTheMove)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("from"));
    writeFile(dir.filePath("from/a"), "a");
    writeFile(dir.filePath("from/b"), "b");
    // The destination "folder" is a file, so nothing can go into it.
    writeFile(dir.filePath("into"), "file");
    platform::Error error;
    EXPECT_FALSE(moveContentsOfDirectoryAtPath(dir.filePath("from"), dir.filePath("into"), false, &error));
    EXPECT_EQ(error.code(), ENOTDIR);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("from/a")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("from/b")));
}

TEST(MoveContentsAcrossFileSystems, CopiesThenRemovesTheSource)
{
    QTemporaryDir local;
    QTemporaryDir other(QStringLiteral("/dev/shm/tessaro-test-XXXXXX"));
    struct stat a {}, b {};
    if (!other.isValid() || ::stat(QFile::encodeName(local.path()).constData(), &a) != 0
        || ::stat(QFile::encodeName(other.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system to move across";
    makeEntries(local.path(), {"Rec/", "Rec/Video", "Rec/sub/", "Rec/sub/deep"});
    platform::Error error;
    ASSERT_TRUE(moveContentsOfDirectoryAtPath(local.path(), other.path(), false, &error)) << qPrintable(error.description());
    EXPECT_FALSE(QFileInfo::exists(local.filePath("Rec")));
    EXPECT_EQ(readFile(other.filePath("Rec/Video")), "Rec/Video");
    EXPECT_EQ(readFile(other.filePath("Rec/sub/deep")), "Rec/sub/deep");
}

// --- removing folders ---

TEST(RemoveDirectory, RemovesTheTreeButNotWhatALinkPointsTo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    makeEntries(dir.path(), {"keep/", "keep/precious", "gone/", "gone/.hidden", "gone/sub/", "gone/sub/file"});
    ASSERT_TRUE(QFile::link(dir.filePath("keep"), dir.filePath("gone/sub/link")));

    platform::Error error;
    ASSERT_TRUE(removeDirectoryAtPath(dir.filePath("gone"), &error)) << qPrintable(error.description());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("gone")));
    EXPECT_EQ(readFile(dir.filePath("keep/precious")), "keep/precious");
}

TEST(RemoveDirectory, MissingFolderFails)
{
    QTemporaryDir dir;
    platform::Error error;
    EXPECT_FALSE(removeDirectoryAtPath(dir.filePath("missing"), &error));
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_FALSE(removeDirectoryAtPath(QString()));
}

TEST(RemoveDirectory, StopsAtTheFirstFailure)
{
    QTemporaryDir dir;
    makeEntries(dir.path(), {"gone/", "gone/locked/", "gone/locked/file"});
    const QByteArray locked = QFile::encodeName(dir.filePath("gone/locked"));
    ASSERT_EQ(::chmod(locked.constData(), 0500), 0);
    EXPECT_TRUE(runAsUnprivilegedUser(
        [&] {
            platform::Error error;
            return !removeDirectoryAtPath(dir.filePath("gone"), &error) && error.code() == EACCES;
        },
        {dir.path()}));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("gone/locked/file")));
    ::chmod(locked.constData(), 0700);
}
