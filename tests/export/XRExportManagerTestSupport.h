#pragma once

// Recordings, observers and notification catchers for the export manager's tests.

#include "app/compositing/producer/XRCompositedMovieOptions.h"
#include "app/export/manager/XRExport.h"
#include "app/export/manager/XRExportManager.h"
#include "app/store/library/XRCapturedMovie.h"
#include "platform/NotificationCenter.h"
#include "tests/common/EventLoop.h"
#include "tests/common/RecordingPackageFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <functional>
#include <ostream>
#include <memory>
#include <vector>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace exporttest {

inline void ensureCoreApplication()
{
    testsupport::anyApplication();
}

// Runs the event loop until `done` holds or the time-out passes.
inline bool runEventLoopUntil(const std::function<bool()>& done, int timeoutMs)
{
    return testsupport::spinUntil(done, timeoutMs);
}

// A small real recording package with its own identifier, opened as a recording.
class Recording
{
public:
    explicit Recording(int n)
    {
        QVariantMap info = storetest::RecordingPackage::standardInfo();
        info.insert(XRCapturedMovieUUIDKey, QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C33%1").arg(n, 2, 10, QLatin1Char('0')));
        m_package.writeInfo(info);
        m_package.writeVideo();
        platform::Error error;
        m_movie = XRCapturedMovie::initWithMovieFolderPath(m_package.path(), &error);
        EXPECT_TRUE(m_movie) << qPrintable(error.description());
    }
    const std::shared_ptr<XRCapturedMovie>& movie() const { return m_movie; }
    QString folder() const { return m_package.root(); }
    QUrl destination(const QString& name) const { return QUrl::fromLocalFile(m_package.root() + QLatin1Char('/') + name); }

private:
    storetest::RecordingPackage m_package;
    std::shared_ptr<XRCapturedMovie> m_movie;
};

inline std::shared_ptr<XRCompositedMovieOptions> someOptions()
{
    auto options = std::make_shared<XRCompositedMovieOptions>();
    options->setQuickTest(true);
    return options;
}

// Writes what it hears as lines such as "added 1", "finished 2 error -1903" (records named by a caller-given
// short name).
class RecordingObserver : public XRExportManagerObserver
{
public:
    std::function<QString(const std::shared_ptr<XRExport>&)> nameOf = [](const std::shared_ptr<XRExport>& r) {
        return r->exportIdentifier();
    };
    QStringList events;
    std::vector<std::shared_ptr<const XRExportState>> states;
    platform::Error lastError;

    void movieExportAdded(const std::shared_ptr<XRExport>& r) override { events << QStringLiteral("added ") + nameOf(r); }
    void movieExportRemoved(const std::shared_ptr<XRExport>& r) override { events << QStringLiteral("removed ") + nameOf(r); }
    void movieExportDidProgress(const std::shared_ptr<XRExport>& r) override
    {
        events << QStringLiteral("progress ") + nameOf(r);
        states.push_back(r->state());
    }
    void movieExport(const std::shared_ptr<XRExport>& r, const QImage&) override { events << QStringLiteral("frame ") + nameOf(r); }
    void movieExportDidFinish(const std::shared_ptr<XRExport>& r, const QUrl&, const platform::Error& error) override
    {
        lastError = error;
        events << (error.isNull() ? QStringLiteral("finished ") + nameOf(r)
                                  : QStringLiteral("finished %1 error %2").arg(nameOf(r)).arg(error.code()));
    }
};

// Catches XRExportDidFinishNotificationName while alive.
class FinishNotifications
{
public:
    FinishNotifications()
    {
        m_token = platform::NotificationCenter::defaultCenter().addObserver(
            XRExportDidFinishNotificationName, nullptr,
            [this](const platform::Notification& n) { received.push_back(n); });
    }
    ~FinishNotifications() { platform::NotificationCenter::defaultCenter().removeObserver(m_token); }
    std::vector<platform::Notification> received;

private:
    platform::ObserverToken m_token;
};

}  // namespace exporttest
