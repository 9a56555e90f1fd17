#pragma once

// A PulseAudio server of a test's own, on a private socket, with the modules the test names (null sinks, null
// or sine sources), and the client environment that points this process at it.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>

class PulseServer
{
public:
    // Module lines as `--load` takes them. The default: a sink "speakers" and a microphone "usb_mic".
    explicit PulseServer(QStringList modules = {QStringLiteral("module-null-sink sink_name=speakers"),
                                                QStringLiteral("module-null-source source_name=usb_mic "
                                                               "description=USB_Microphone")})
    {
        EXPECT_TRUE(m_folder.isValid());
        ::chmod(QFile::encodeName(m_folder.path()).constData(), 0755);
        m_socket = m_folder.filePath(QStringLiteral("native"));
        m_cookie = m_folder.filePath(QStringLiteral("cookie"));
        {
            QFile file(m_cookie);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(256, 'k'));
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_folder.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.path());
        // Off the session bus: servers of tests running side by side would all claim the bus's one PulseAudio
        // name, and every one after the first would quit.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("PULSE_SERVER"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The server goes with the test program, also when the program crashes or is killed.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_arguments = QStringList{QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                                  QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                                  QStringLiteral("--log-level=error"),
                                  QStringLiteral("--load=module-native-protocol-unix auth-anonymous=0 auth-cookie=%1 "
                                                 "socket=%2")
                                      .arg(m_cookie, m_socket)};
        for (const QString& module : modules)
            m_arguments << QStringLiteral("--load=") + module;
        start();
    }
    ~PulseServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Ends the server and starts it again on the same socket with the same modules, as a sound server that
    // crashed comes back: its clients lose their connections and must make new ones.
    void restart()
    {
        kill();
        QFile::remove(m_socket);
        start();
    }
    QString serverAddress() const { return QStringLiteral("unix:") + m_socket; }
    QString cookie() const { return m_cookie; }
    // Runs pactl against this server; its standard output.
    QByteArray pactl(const QStringList& arguments) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
        environment.insert(QStringLiteral("PULSE_COOKIE"), m_cookie);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("pactl"), arguments);
        process.waitForFinished(10000);
        return process.readAllStandardOutput();
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Freezes or thaws the server: its clients keep their connections, and nothing comes over them meanwhile.
    void signal(int signalNumber) { ::kill(pid_t(m_process.processId()), signalNumber); }

private:
    void start()
    {
        m_process.start(QStringLiteral("pulseaudio"), m_arguments);
        EXPECT_TRUE(m_process.waitForStarted(5000));
        QElapsedTimer timer;
        timer.start();
        while (!QFile::exists(m_socket) && timer.elapsed() < 10000)
            QThread::msleep(20);
        EXPECT_TRUE(QFile::exists(m_socket));
        ::chmod(QFile::encodeName(m_socket).constData(), 0777);
        // The socket comes with the first module and the others load after it, which takes a while on a loaded
        // machine: the server is ready once it lists them all.
        const int wanted = int(m_arguments.filter(QStringLiteral("--load=")).size());
        int loaded = 0;
        while ((loaded = loadedModules()) < wanted && timer.elapsed() < 30000)
            QThread::msleep(20);
        EXPECT_GE(loaded, wanted) << "modules the server loaded";
    }
    int loadedModules() const
    {
        const QByteArray list = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
        return int(list.count('\n'));
    }

    QTemporaryDir m_folder;
    QStringList m_arguments;
    QString m_socket;
    QString m_cookie;
    QProcess m_process;
};

// Points this process's PulseAudio clients at `server` with the cookie given, for one scope.
class PulseClientEnvironment
{
public:
    PulseClientEnvironment(const QString& server, const QString& cookie)
    {
        ::setenv("PULSE_SERVER", server.toUtf8().constData(), 1);
        ::setenv("PULSE_COOKIE", cookie.toUtf8().constData(), 1);
    }
    ~PulseClientEnvironment()
    {
        ::unsetenv("PULSE_SERVER");
        ::unsetenv("PULSE_COOKIE");
    }
};
