#include "helpers/plaudiobuddy/PLAudioBuddy.h"

#include "app/media/XRAudioRecordingController.h"
#include "app/media/devices/AudioSystem.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusConnectionInterface>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

const QString kApplicationBusName = QStringLiteral("org.tessaro.Tessaro");
const QString kOldDeviceKey = QStringLiteral("oldDefaultOutputDeviceUID");
const QString kNewDeviceKey = QStringLiteral("newDefaultOutputDeviceUID");

void logLine(const QString& message)
{
    std::fprintf(stderr, "plaudiobuddy: %s\n", qUtf8Printable(message));
}

struct HandOver
{
    QString oldUID;
    QString newUID;
    struct stat identity {};
};

// Everything about the file is judged on the descriptor that is read, so a file swapped in after the checks
// is never the one acted on.
std::optional<HandOver> readHandOver(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            logLine(QStringLiteral("'%1' is not read: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return std::nullopt;
    }
    HandOver handOver;
    QByteArray bytes;
    QString refusal;
    if (::fstat(fd, &handOver.identity) != 0)
        refusal = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(handOver.identity.st_mode))
        refusal = QStringLiteral("not a regular file");
    else if (handOver.identity.st_uid != ::geteuid())
        refusal = QStringLiteral("owned by another user");
    else if ((handOver.identity.st_mode & 07777) != 0600)
        refusal = QStringLiteral("mode %1, not 0600").arg(handOver.identity.st_mode & 07777, 4, 8, QLatin1Char('0'));
    else if (handOver.identity.st_size > PLAudioBuddy::kMaxHandOverFileBytes)
        refusal = QStringLiteral("larger than %1 bytes").arg(PLAudioBuddy::kMaxHandOverFileBytes);
    if (refusal.isEmpty()) {
        bytes.resize(qsizetype(handOver.identity.st_size));
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, std::size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        bytes.truncate(done);
    }
    ::close(fd);
    if (refusal.isEmpty()) {
        platform::Error error;
        const QVariant content = platform::readPropertyList(bytes, nullptr, &error);
        const QVariantMap dictionary = content.toMap();
        const QVariant oldUID = dictionary.value(kOldDeviceKey);
        const QVariant newUID = dictionary.value(kNewDeviceKey);
        if (content.typeId() != QMetaType::QVariantMap || oldUID.typeId() != QMetaType::QString
            || newUID.typeId() != QMetaType::QString)
            refusal = QStringLiteral("not a dictionary of the two devices");
        handOver.oldUID = oldUID.toString();
        handOver.newUID = newUID.toString();
    }
    if (!refusal.isEmpty()) {
        logLine(QStringLiteral("'%1' is left alone: %2").arg(path, refusal));
        return std::nullopt;
    }
    return handOver;
}

// Only the file that was read goes, not one that took its name meanwhile.
void deleteHandOver(const QString& path, const struct stat& identity)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat now {};
    if (::lstat(name.constData(), &now) == 0 && now.st_dev == identity.st_dev && now.st_ino == identity.st_ino)
        ::unlink(name.constData());
}

}  // namespace

PLAudioBuddy::PLAudioBuddy(qint64 applicationPid, QObject* parent) : QObject(parent), m_applicationPid(applicationPid)
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &PLAudioBuddy::checkApplication);
}

void PLAudioBuddy::applicationDidFinishLaunching()
{
    m_timer.start();
}

void PLAudioBuddy::checkApplication()
{
    // The kernel first: once the application's process has ended, nothing needs the bus, which may have gone
    // with it or stopped answering (a call to it would then wait for ever).
    const bool processEnded = m_applicationPid > 0 && ::kill(pid_t(m_applicationPid), 0) != 0 && errno == ESRCH;
    if (!processEnded) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        ask << kApplicationBusName;
        const QDBusMessage reply = bus.isConnected() ? bus.call(ask, QDBus::Block, 2000) : QDBusMessage();
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool())
            return;
        // No answer while the process still lives (its pid may also be another's by now): ask again later.
        // Without a bus and without a process to ask after, nothing can tell that the application runs.
        if (reply.type() != QDBusMessage::ReplyMessage && m_applicationPid > 0 && bus.isConnected())
            return;
    }
    m_timer.stop();
    resetAudioDevice(XRAudioRecordingController::outputDeviceFilePath());
    QCoreApplication::quit();
}

void PLAudioBuddy::resetAudioDevice(const QString& path)
{
    const std::optional<HandOver> handOver = readHandOver(path);
    if (!handOver)
        return;
    AudioSystem& system = AudioSystem::system();
    const std::shared_ptr<AudioSystemDevice> previous =
        handOver->oldUID.isEmpty() ? nullptr : system.audioDeviceWithUID(handOver->oldUID);
    const std::shared_ptr<AudioSystemDevice> loopback =
        handOver->newUID.isEmpty() ? nullptr : system.audioDeviceWithUID(handOver->newUID);
    const std::shared_ptr<AudioSystemDevice> current = system.defaultAudioOutputDevice();
    // A device the user picked during the recording stays; so does everything when a device has gone.
    if (previous && loopback && previous->isSink() && loopback->isSink() && current
        && current->UID() == loopback->UID()) {
        platform::Error error;
        if (system.setDefaultAudioOutputDevice(*previous, &error))
            logLine(QStringLiteral("the sound output is back on '%1'").arg(handOver->oldUID));
        else
            logLine(QStringLiteral("could not put the sound output back on '%1': %2")
                        .arg(handOver->oldUID, error.description()));
    }
    deleteHandOver(path, handOver->identity);
}
