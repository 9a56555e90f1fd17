#pragma once

// What the helper tests share: the stand-in application on a private session bus, and the helpers' paths.

#include "tests/common/EventLoop.h"
#include "tests/common/PrivateSessionBus.h"

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline QString helperPath(const char* name)
{
    return QStringLiteral(TESSARO_HELPERS_DIR "/") + QLatin1String(name);
}

// The application as far as the helpers can tell: a process that owns org.tessaro.Tessaro.
class StandInApplication
{
public:
    // A stranger never owns the name: it only posts.
    enum class Role { Application, Stranger };
    explicit StandInApplication(const PrivateSessionBus& bus, Role role = Role::Application)
    {
        // A process started before the application object exists never has its writes sent from the loop.
        testsupport::anyApplication();
        m_process.setProcessEnvironment(bus.environment());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(QStringLiteral(TESSARO_FAKE_APPLICATION),
                        role == Role::Stranger ? QStringList{QStringLiteral("--claim-after-ms=86400000")} : QStringList{});
        EXPECT_TRUE(m_process.waitForStarted(5000));
        if (role == Role::Stranger)
            return;
        EXPECT_TRUE(testsupport::spinUntil([&] {
            return m_process.canReadLine() || m_process.waitForReadyRead(5) || m_process.canReadLine();
        })) << "the stand-in application never owned its name";
    }
    ~StandInApplication() { kill(); }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Posts the desktop cover's unhide notification, as the application does when a recording stops.
    void postUnhide()
    {
        m_process.write("unhide\n");
        EXPECT_TRUE(m_process.waitForBytesWritten(2000));
    }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};
