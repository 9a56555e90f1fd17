#include "AppKitTestSupport.h"

#include "appkit/ResourceBundle.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace appkit;

TEST(Gallery, WritesEveryPageLightAndDark)
{
    QTemporaryDir output;
    QProcess gallery;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    gallery.setProcessEnvironment(environment);
    gallery.start(QStringLiteral(APPKIT_GALLERY_PATH), {output.path()});
    ASSERT_TRUE(gallery.waitForFinished(120000));
    EXPECT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().constData();
    for (const char* page : {"controls", "tables", "input-panel", "tab-bars", "segmented", "sections", "split-and-shelf", "inspector", "gray-and-hud"}) {
        const QImage light(QDir(output.path()).filePath(QStringLiteral("%1-light.png").arg(QLatin1String(page))));
        const QImage dark(QDir(output.path()).filePath(QStringLiteral("%1-dark.png").arg(QLatin1String(page))));
        ASSERT_FALSE(light.isNull()) << page;
        ASSERT_FALSE(dark.isNull()) << page;
        EXPECT_GT(light.width(), 100);
        EXPECT_GT(light.pixelColor(2, 2).lightness(), dark.pixelColor(2, 2).lightness()) << page;
    }
}

// Every text the kit looks up must be in its English table: a missing key shows as an empty label.
TEST(KitStrings, TheTableHoldsEveryKeyTheKitUses)
{
    const QDir sources(QStringLiteral(TESSARO_TEST_DATA_DIR "/../../../appkit"));
    ASSERT_TRUE(sources.exists());
    const QRegularExpression lookup(QStringLiteral(R"re(localizedString\(\s*QStringLiteral\(\s*"((?:[^"\\]|\\.)*)"\s*\)\s*\))re"));
    const QRegularExpression choice(QStringLiteral(R"re(QStringLiteral\("(Relaunch|Quit)"\))re"));
    const QStringList keys = localizedStringKeys();
    int used = 0;
    QDirIterator files(sources.path(), {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpression& pattern : {lookup, choice}) {
            for (auto match = pattern.globalMatch(text); match.hasNext();) {
                const QString key = match.next().captured(1);
                ++used;
                EXPECT_TRUE(keys.contains(key)) << qPrintable(key) << " in " << qPrintable(file.fileName());
                EXPECT_FALSE(localizedString(key).isEmpty()) << qPrintable(key);
            }
        }
    }
    EXPECT_GT(used, 8);
}

TEST(KitResources, NamedImagesAndSoundsAreReadOnceAndKeptPerBundle)
{
    QTemporaryDir first, second;
    for (const QTemporaryDir* dir : {&first, &second}) {
        QDir(dir->path()).mkpath(QStringLiteral("images"));
        QDir(dir->path()).mkpath(QStringLiteral("sounds"));
    }
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QDir(first.path()).filePath(QStringLiteral("images/Badge.png"))));
    QImage blue(6, 6, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(QDir(second.path()).filePath(QStringLiteral("images/Badge.png"))));
    const ResourceBundle one{QStringLiteral("org.example.one"), first.path()};
    const ResourceBundle two{QStringLiteral("org.example.two"), second.path()};

    const platform::Image image = imageNamed(QStringLiteral("Badge"), one);
    EXPECT_EQ(image.size(), QSizeF(4, 4));
    EXPECT_EQ(imageNamed(QStringLiteral("Badge"), two).size(), QSizeF(6, 6));
    // Read once: removing the file changes nothing.
    QFile::remove(QDir(first.path()).filePath(QStringLiteral("images/Badge.png")));
    EXPECT_EQ(imageNamed(QStringLiteral("Badge"), one), image);
    EXPECT_TRUE(imageNamed(QStringLiteral("Missing"), one).isNull());
    EXPECT_TRUE(imageNamed(QStringLiteral("../images/Badge"), two).isNull());

    QFile sound(QDir(first.path()).filePath(QStringLiteral("sounds/Tock.wav")));
    ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
    sound.write("RIFF....WAVE");
    sound.close();
    const auto tock = soundNamed(QStringLiteral("Tock"), one);
    ASSERT_NE(tock, nullptr);
    EXPECT_EQ(tock->data(), QByteArray("RIFF....WAVE"));
    EXPECT_EQ(soundNamed(QStringLiteral("Tock"), one), tock);
    EXPECT_EQ(soundNamed(QStringLiteral("Tock"), two), nullptr);
}
