#pragma once

// A library of recordings over a real temporary movies folder, with its own defaults file, short delays and
// hooks that record what the interface was asked and answer sheets from a queue.

#include "tests/common/RecordingPackageFixture.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "foundation/FileTreeOperations.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"
#include "tests/common/EventLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace librarytest {

// The main queue, the folder watcher and the notifications need an application on this thread.
inline void ensureApplication()
{
    testsupport::anyApplication();
}

using testsupport::spinFor;
using testsupport::spinUntil;

inline QVariantMap packageInfo(const QString& uuid, const QDateTime& date)
{
    QVariantMap info = storetest::RecordingPackage::standardInfo();
    info.insert(XRCapturedMovieUUIDKey, uuid);
    info.insert(XRCapturedMovieDateKey, date);
    return info;
}

// A package written by the store's writers, then moved into `folder` as "<name>.plmovie".
inline QString writePackage(const QString& folder, const QString& name, const QString& uuid, const QDateTime& date)
{
    storetest::RecordingPackage package(name + QStringLiteral(".plmovie"));
    package.writeInfo(packageInfo(uuid, date));
    package.writeVideo();
    const QString destination = QDir(folder).filePath(name + QStringLiteral(".plmovie"));
    EXPECT_TRUE(QDir().rename(package.path(), destination)) << qPrintable(destination);
    return destination;
}

inline QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

inline QDateTime day(int n)
{
    return QDateTime(QDate(2026, 1, n), QTime(12, 0), Qt::UTC);
}

// Shortens a file by `bytes`.
inline void cutFile(const QString& path, qint64 bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.resize(file.size() - bytes)) << qPrintable(path);
}

// Cuts the package's `Video.index` inside its first entry: no whole entry is left, so the recording needs repair.
inline void cutIndex(const QString& package)
{
    QFile file(QDir(package).filePath(QStringLiteral("Video.index")));
    ASSERT_TRUE(file.resize(20));
}

class LibraryTest : public testing::Test
{
protected:
    static constexpr std::chrono::milliseconds kLatency{100};

    struct Sheet {
        QString message;
        QStringList buttons;
        bool notice = false;  // shown as a success, not a warning
    };
    struct ShownPanel {
        QString message;
        std::vector<XRCapturedMovieRepairProgressPanel::Button> buttons;
        bool animating = false;
    };

    void SetUp() override
    {
        ensureApplication();
        ASSERT_TRUE(m_root.isValid());
        m_movies = m_root.filePath(QStringLiteral("Movies"));
        QDir().mkpath(m_movies);
        m_defaults = std::make_unique<platform::UserDefaultsStore>(QStringLiteral("org.tessaro.LibraryTest"),
                                                                   m_root.filePath(QStringLiteral("config")));
        ASSERT_TRUE(m_defaults->setValue(XRCapturedMovieManager::kMoviesFolderPathKey, m_movies));
        auto& center = platform::NotificationCenter::defaultCenter();
        m_observers.push_back(center.addObserver(XRCapturedMoviesDidChangeNotificationName, nullptr,
                                                 [this](const platform::Notification&) { ++m_changes; }));
        m_observers.push_back(center.addObserver(XRCapturedMovieWillBeDeletedNotificationName, nullptr,
                                                 [this](const platform::Notification& n) {
                                                     m_willBeDeleted.push_back(n.objectAs<XRCapturedMovie>());
                                                 }));
        m_observers.push_back(center.addObserver(XRDidFinishRecordingMovieNotification, nullptr,
                                                 [this](const platform::Notification& n) {
                                                     m_finished.push_back(n.userInfo()
                                                                              .value(XRDidFinishRecordingMovieKey)
                                                                              .value<std::shared_ptr<XRCapturedMovie>>());
                                                 }));
    }

    void TearDown() override
    {
        m_library.reset();
        for (const auto& token : m_observers)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
    }

    // Made on first use, after the test has written its packages; its first reload has finished and announced.
    XRCapturedMovieManager& library()
    {
        if (!m_library) {
            m_library = std::make_unique<XRCapturedMovieManager>(
                *m_defaults, XRCapturedMovieManager::Timing{kLatency, std::chrono::milliseconds(10)});
            m_library->setHooks(hooks());
            m_library->reloadCapturedMovies();
            spinFor(50);
            m_changes = 0;
        }
        return *m_library;
    }

    XRCapturedMovieManager::Hooks hooks()
    {
        XRCapturedMovieManager::Hooks h;
        h.cancelAllExportsForMovie = [this](const std::shared_ptr<XRCapturedMovie>& movie) { m_cancelled.push_back(movie); };
        h.runAlert = [this](const QString& message, const QString&) { m_alerts.push_back(message); };
        const auto sheet = [this](bool notice) {
            return [this, notice](const QString& message, const QString&, const QStringList& buttons,
                                  std::function<void(int)> answer) {
                m_sheets.push_back({message, buttons, notice});
                ASSERT_FALSE(m_answers.empty()) << "unexpected sheet: " << qPrintable(message);
                const int response = m_answers.front();
                m_answers.pop_front();
                answer(response);
            };
        };
        h.beginSheet = sheet(false);
        h.beginNoticeSheet = sheet(true);
        h.beginProgressSheet = [this](const std::shared_ptr<XRCapturedMovieRepairProgressPanel>& panel) {
            m_panels.push_back({panel->messageText(), panel->buttons(), panel->isAnimating()});
            m_lastPanel = panel;
        };
        h.presentError = [this](const platform::Error& error) { m_presented.push_back(error); };
        h.beep = [this] { ++m_beeps; };
        h.startSendingErrorByEmail = [this](const QString& body) { m_emails.push_back(body); };
        return h;
    }

    QString moviePath(const QString& name) const { return QDir(m_movies).filePath(name + QStringLiteral(".plmovie")); }

    QTemporaryDir m_root;
    QString m_movies;
    std::unique_ptr<platform::UserDefaultsStore> m_defaults;
    std::unique_ptr<XRCapturedMovieManager> m_library;
    std::vector<platform::ObserverToken> m_observers;

    int m_changes = 0;
    std::vector<XRCapturedMovie*> m_willBeDeleted;
    std::vector<std::shared_ptr<XRCapturedMovie>> m_finished;
    std::vector<std::shared_ptr<XRCapturedMovie>> m_cancelled;
    std::vector<QString> m_alerts;
    std::deque<int> m_answers;
    std::vector<Sheet> m_sheets;
    std::vector<ShownPanel> m_panels;
    std::shared_ptr<XRCapturedMovieRepairProgressPanel> m_lastPanel;
    std::vector<platform::Error> m_presented;
    int m_beeps = 0;
    std::vector<QString> m_emails;
};

}  // namespace librarytest
