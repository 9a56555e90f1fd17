#include "app/store/options/XRCapturedMovieOptionsPreset.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "app/store/options/XRPresets.h"

#include "tests/store/TestCaseNames.h"

#include "platform/Assert.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

[[noreturn]] void throwingAssertionHandler(const char*, const char*, int, const char* expression)
{
    throw std::logic_error(expression);
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Every test gets its own support folder, so that parallel test processes never see each other's presets.
class Presets : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_previousDataHome); }

    QString mouseFolder() const { return XRPresets::folderForPresetType(XRMouseOptionsPresetType, true); }
    QString mousePath(const QString& fileName) const { return QDir(mouseFolder()).filePath(fileName); }

    static std::shared_ptr<XRMouseOptions> mouseWithScale(double scale)
    {
        auto mouse = std::make_shared<XRMouseOptions>();
        mouse->setMouseCursorScale(scale);
        return mouse;
    }
    static double scaleOf(const platform::CodingPtr& record)
    {
        auto mouse = std::dynamic_pointer_cast<XRMouseOptions>(record);
        return mouse ? mouse->mouseCursorScale() : -1;
    }

    QTemporaryDir m_home;
    QByteArray m_previousDataHome;
};

}  // namespace

TEST_F(Presets, ASlashInTheNameBecomesAColon)
{
    platform::Error error;
    ASSERT_TRUE(XRPresets::saveOptions(mouseWithScale(2.0), XRMouseOptionsPresetType, QStringLiteral("Big/Slow"), &error))
        << qPrintable(error.description());
    EXPECT_TRUE(QFileInfo::exists(mousePath(QStringLiteral("Big:Slow.plmousepreset"))));
    const auto presets = XRPresets::presetsOfType(XRMouseOptionsPresetType);
    ASSERT_EQ(presets.keys(), QStringList{QStringLiteral("Big:Slow")});
    EXPECT_EQ(scaleOf(presets.first()), 2.0);
    EXPECT_EQ(scaleOf(XRPresets::optionsFromPreset(QStringLiteral("Big/Slow"), XRMouseOptionsPresetType)), 2.0);
}

TEST_F(Presets, ListingSkipsForeignFilesAndOtherExtensions)
{
    platform::Error error;
    ASSERT_TRUE(XRPresets::saveOptions(mouseWithScale(1.5), XRMouseOptionsPresetType, QStringLiteral("Good"), &error));
    ASSERT_TRUE(QFile::copy(mousePath(QStringLiteral("Good.plmousepreset")), mousePath(QStringLiteral("Upper.PLMOUSEPRESET"))));
    ASSERT_TRUE(writeFile(mousePath(QStringLiteral("Garbage.plmousepreset")), "not an archive"));
    ASSERT_TRUE(writeFile(mousePath(QStringLiteral("Camera.plmousepreset")),
                          platform::KeyedArchiver::archivedData(std::make_shared<XRCameraOptions>(), &error)));
    ASSERT_TRUE(QDir(mouseFolder()).mkdir(QStringLiteral("Folder.plmousepreset")));

    const auto presets = XRPresets::presetsOfType(XRMouseOptionsPresetType);
    EXPECT_EQ(presets.keys(), QStringList{QStringLiteral("Good")});
    EXPECT_TRUE(XRPresets::presetsOfType(XRCameraOptionsPresetType).isEmpty()) << "a missing folder lists nothing";
    EXPECT_FALSE(QFileInfo::exists(XRPresets::folderForPresetType(XRCameraOptionsPresetType, false)))
        << "listing creates no folder";
}

TEST_F(Presets, SavingOverAPresetReplacesIt)
{
    platform::Error error;
    ASSERT_TRUE(XRPresets::saveOptions(mouseWithScale(1.5), XRMouseOptionsPresetType, QStringLiteral("Same"), &error));
    ASSERT_TRUE(XRPresets::saveOptions(mouseWithScale(3.0), XRMouseOptionsPresetType, QStringLiteral("Same"), &error));
    const auto presets = XRPresets::presetsOfType(XRMouseOptionsPresetType);
    ASSERT_EQ(presets.size(), 1);
    EXPECT_EQ(scaleOf(presets.first()), 3.0);
}

TEST_F(Presets, SavingReportsWhatWentWrong)
{
    platform::Error error;
    EXPECT_FALSE(XRPresets::saveOptions(mouseWithScale(1), XRMouseOptionsPresetType, QStringLiteral(".."), &error));
    EXPECT_FALSE(error.isNull());

    error = {};
    EXPECT_FALSE(XRPresets::saveOptions(std::make_shared<XRCameraOptions>(), XRMouseOptionsPresetType,
                                        QStringLiteral("Wrong class"), &error));
    EXPECT_FALSE(error.isNull());

    // A file where the folder should be.
    const QString folder = XRPresets::folderForPresetType(XRKeyboardOptionsPresetType, false);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
    ASSERT_TRUE(writeFile(folder, "in the way"));
    error = {};
    EXPECT_FALSE(XRPresets::saveOptions(std::make_shared<XRKeyboardOptions>(), XRKeyboardOptionsPresetType,
                                        QStringLiteral("Blocked"), &error));
    EXPECT_FALSE(error.isNull());
}

TEST_F(Presets, StartingRecordsForCustomDefaultAndMissingNames)
{
    const auto custom = std::dynamic_pointer_cast<XRMovieExportOptions>(
        XRPresets::optionsFromPreset(XRCustomPresetName, XRVideoAudioOptionsPresetType));
    ASSERT_TRUE(custom);
    EXPECT_TRUE(*custom == *XRMovieExportOptions::defaultOptions());
    EXPECT_FALSE(custom->autosaveName().isEmpty());

    const auto fresh = std::dynamic_pointer_cast<XRMovieExportOptions>(
        XRPresets::optionsFromPreset(XRDefaultPresetName, XRVideoAudioOptionsPresetType));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->autosaveName().isEmpty());
    EXPECT_TRUE(fresh->exportIdentifier().isEmpty());
    EXPECT_TRUE(fresh->AVFOptions().isEmpty());

    const auto camera = std::dynamic_pointer_cast<XRCameraOptions>(XRPresets::optionsFromPreset(QString(), XRCameraOptionsPresetType));
    ASSERT_TRUE(camera);
    EXPECT_EQ(*camera, XRCameraOptions());

    platform::Error error;
    ASSERT_TRUE(XRPresets::saveOptions(mouseWithScale(2.5), XRMouseOptionsPresetType, QStringLiteral("Gone"), &error));
    EXPECT_EQ(scaleOf(XRPresets::optionsFromPreset(QStringLiteral("Gone"), XRMouseOptionsPresetType)), 2.5);
    ASSERT_TRUE(XRPresets::removePreset(QStringLiteral("Gone"), XRMouseOptionsPresetType));
    EXPECT_EQ(scaleOf(XRPresets::optionsFromPreset(QStringLiteral("Gone"), XRMouseOptionsPresetType)), 1.0);
}

TEST_F(Presets, RenamingKeepsBothFilesWhenTheNewNameIsTaken)
{
    platform::Error error;
    ASSERT_TRUE(XRPresets::saveOptions(mouseWithScale(1.5), XRMouseOptionsPresetType, QStringLiteral("One"), &error));
    ASSERT_TRUE(XRPresets::saveOptions(mouseWithScale(2.5), XRMouseOptionsPresetType, QStringLiteral("Two"), &error));
    EXPECT_FALSE(XRPresets::renamePreset(QStringLiteral("One"), QStringLiteral("Two"), XRMouseOptionsPresetType));
    EXPECT_FALSE(XRPresets::renamePreset(QStringLiteral("None"), QStringLiteral("Three"), XRMouseOptionsPresetType));
    EXPECT_EQ(XRPresets::presetsOfType(XRMouseOptionsPresetType).keys(), (QStringList{"One", "Two"}));

    EXPECT_TRUE(XRPresets::renamePreset(QStringLiteral("One"), QStringLiteral("New/Name"), XRMouseOptionsPresetType));
    const auto presets = XRPresets::presetsOfType(XRMouseOptionsPresetType);
    EXPECT_EQ(presets.keys(), (QStringList{"New:Name", "Two"}));
    EXPECT_EQ(scaleOf(presets.value(QStringLiteral("New:Name"))), 1.5);
}

TEST_F(Presets, ANameTypedInComposedFormFindsThePresetSavedDecomposed)
{
    platform::Error error;
    const QString composed = QString::fromUtf8("Caf\xc3\xa9");
    ASSERT_TRUE(XRPresets::saveOptions(mouseWithScale(1.5), XRMouseOptionsPresetType, composed, &error));
    EXPECT_EQ(XRPresets::presetsOfType(XRMouseOptionsPresetType).keys(),
              QStringList{composed.normalized(QString::NormalizationForm_D)});
    EXPECT_TRUE(XRPresets::removePreset(composed, XRMouseOptionsPresetType));
    EXPECT_TRUE(XRPresets::presetsOfType(XRMouseOptionsPresetType).isEmpty());
}

// Names from the URL scheme and intents must not reach files outside the type's folder.
struct OutsideNameCase
{
    const char* name;
    const char* presetName;
};

class PresetNamesFromOutside : public Presets, public testing::WithParamInterface<OutsideNameCase> {};

TEST_P(PresetNamesFromOutside, NeverTouchAFileOutsideTheTypesFolder)
{
    const QString folder = mouseFolder();
    const QString parentVictim = QDir(folder).filePath(QStringLiteral("../victim.plmousepreset"));
    const QString homeVictim = m_home.filePath(QStringLiteral("victim.plmousepreset"));
    ASSERT_TRUE(writeFile(parentVictim, "keep"));
    ASSERT_TRUE(writeFile(homeVictim, "keep"));
    platform::Error error;
    ASSERT_TRUE(XRPresets::saveOptions(mouseWithScale(1.5), XRMouseOptionsPresetType, QStringLiteral("Mine"), &error));

    const QString name = QString::fromUtf8(GetParam().presetName);
    XRPresets::removePreset(name, XRMouseOptionsPresetType);
    XRPresets::renamePreset(name, QStringLiteral("Moved"), XRMouseOptionsPresetType);
    XRPresets::renamePreset(QStringLiteral("Mine"), name, XRMouseOptionsPresetType);

    EXPECT_TRUE(QFileInfo::exists(parentVictim));
    EXPECT_TRUE(QFileInfo::exists(homeVictim));
    const QStringList outside = QDir(QFileInfo(folder).absolutePath()).entryList(QDir::Files);
    EXPECT_EQ(outside, QStringList{QStringLiteral("victim.plmousepreset")}) << "nothing was moved out of the folder";
    for (const QString& entry : QDir(folder).entryList(QDir::Files))
        EXPECT_TRUE(entry.endsWith(QStringLiteral(".plmousepreset"))) << qPrintable(entry);
}

INSTANTIATE_TEST_SUITE_P(Cases, PresetNamesFromOutside,
                         testing::Values(OutsideNameCase{"parent", "../victim"},
                                         OutsideNameCase{"grandparent", "../../victim"},
                                         OutsideNameCase{"dot dot", ".."},
                                         OutsideNameCase{"dot", "."},
                                         OutsideNameCase{"empty", ""},
                                         OutsideNameCase{"absolute", "/tmp/victim"},
                                         OutsideNameCase{"nested climb", "a/../../victim"}),
                         storetest::caseName<OutsideNameCase>);

// MARK: - Movie-options presets

namespace {

class RecordingTarget : public XRCapturedMovieOptionsPreset::Target
{
public:
    void setVideoOptions(std::shared_ptr<XRMovieVideoOptions>) override { calls << QStringLiteral("video"); }
    void setAudioOptions(std::shared_ptr<XRMovieAudioOptions>) override { calls << QStringLiteral("audio"); }
    void setTimeOptions(std::shared_ptr<XRMovieTimeOptions>) override { calls << QStringLiteral("time"); }
    void setMouseOptions(std::shared_ptr<XRMouseOptions>) override { calls << QStringLiteral("mouse"); }
    void setKeyboardOptions(std::shared_ptr<XRKeyboardOptions>) override { calls << QStringLiteral("keyboard"); }
    void setEmblemOptions(std::shared_ptr<XREmblemOptions>) override { calls << QStringLiteral("emblem"); }
    void setCameraOptions(std::shared_ptr<XRCameraOptions>) override { calls << QStringLiteral("camera"); }
    void setCrop(std::shared_ptr<XRCapturedMovieCrop> c) override
    {
        calls << QStringLiteral("crop");
        crop = std::move(c);
    }

    QStringList calls;
    std::shared_ptr<XRCapturedMovieCrop> crop;
};

}  // namespace

TEST_F(Presets, AMovieOptionsPresetWithOnlyACropChangesOnlyTheCrop)
{
    auto preset = std::make_shared<XRCapturedMovieOptionsPreset>();
    preset->crop = XRCapturedMovieCrop::cropToRect({10, 20, 300, 200});
    platform::Error error;
    ASSERT_TRUE(XRPresets::saveOptions(preset, XRCapturedMovieOptionsPresetType, QStringLiteral("Cropped"), &error))
        << qPrintable(error.description());

    const auto loaded = std::dynamic_pointer_cast<XRCapturedMovieOptionsPreset>(
        XRPresets::optionsFromPreset(QStringLiteral("Cropped"), XRCapturedMovieOptionsPresetType));
    ASSERT_TRUE(loaded);
    RecordingTarget target;
    loaded->applyTo(target);
    EXPECT_EQ(target.calls, QStringList{QStringLiteral("crop")});
    ASSERT_TRUE(target.crop);
    EXPECT_EQ(*target.crop, *preset->crop);
}

TEST_F(Presets, AFullMovieOptionsPresetAppliesEveryGroupInOrder)
{
    XRCapturedMovieOptionsPreset preset;
    preset.videoOptions = std::make_shared<XRMovieVideoOptions>();
    preset.audioOptions = std::make_shared<XRMovieAudioOptions>();
    preset.timeOptions = std::make_shared<XRMovieTimeOptions>();
    preset.mouseOptions = std::make_shared<XRMouseOptions>();
    preset.keyboardOptions = std::make_shared<XRKeyboardOptions>();
    preset.emblemOptions = std::make_shared<XREmblemOptions>();
    preset.cameraOptions = std::make_shared<XRCameraOptions>();
    preset.crop = XRCapturedMovieCrop::noCrop();
    platform::Error error;
    const QByteArray data = platform::KeyedArchiver::archivedData(std::make_shared<XRCapturedMovieOptionsPreset>(preset), &error);
    const auto back = platform::KeyedUnarchiver::unarchivedObjectOfClass<XRCapturedMovieOptionsPreset>(data, &error);
    ASSERT_TRUE(back) << qPrintable(error.description());
    RecordingTarget target;
    back->applyTo(target);
    EXPECT_EQ(target.calls, (QStringList{"video", "audio", "time", "mouse", "keyboard", "emblem", "camera", "crop"}));
}

// MARK: - Types

TEST(PresetTypes, MapClassesTypesFoldersAndExtensions)
{
    const struct
    {
        QString type, className, folder, extension;
    } table[] = {
        {"Movie", "XRCapturedMovieOptionsPreset", "Movie Options Presets", "plmoviepreset"},
        {"Camera", "XRCameraOptions", "Camera Presets", "plcamerapreset"},
        {"Mouse", "XRMouseOptions", "Mouse Presets", "plmousepreset"},
        {"Keyboard", "XRKeyboardOptions", "Keyboard Presets", "plkeyboardpreset"},
        {"VideoAudio", "XRMovieExportOptions", "AV Presets", "plavpreset"},
        {"Emblem", "XREmblemOptions", "Emblem Presets", "plemblempreset"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(XRPresets::classForPresetType(row.type), row.className);
        EXPECT_EQ(XRPresets::presetTypeForClass(row.className), row.type);
        EXPECT_EQ(QFileInfo(XRPresets::folderForPresetType(row.type, false)).fileName(), row.folder);
        EXPECT_EQ(XRPresets::extensionForPresetType(row.type), row.extension);
    }

    const auto previous = platform::setAssertionHandler(&throwingAssertionHandler);
    EXPECT_THROW(XRPresets::classForPresetType(QStringLiteral("Audio")), std::logic_error);
    EXPECT_THROW(XRPresets::presetTypeForClass(QStringLiteral("XRMovieAudioOptions")), std::logic_error);
    platform::setAssertionHandler(previous);
}
