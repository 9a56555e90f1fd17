#include "app/media/loopback/XRSystemAudio.h"

#include "app/media/devices/AudioSystemDevice.h"
#include "app/media/devices/XRPulseContext.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString configHome()
{
    const QString configured = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    return configured.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : configured;
}

bool serverIsPipeWire()
{
    const std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared();
    return pulse && pulse->isPipeWire();
}

QString beginMarker()
{
    return QStringLiteral("# %1 begin version=").arg(XRSystemAudio::loopbackAudioDeviceUID());
}

QString endMarker()
{
    return QStringLiteral("# %1 end").arg(XRSystemAudio::loopbackAudioDeviceUID());
}

QString moduleArguments()
{
    return QStringLiteral("sink_name=%1 sink_properties=device.description=Tessaro_Loopback")
        .arg(XRSystemAudio::loopbackAudioDeviceUID());
}

QString blockText(bool pipeWire, int version)
{
    const QString body = pipeWire
        ? QStringLiteral("pulse.cmd = [\n    { cmd = \"load-module\" args = \"module-null-sink %1\" flags = [ ] }\n]\n")
              .arg(moduleArguments())
        : QStringLiteral("load-module module-null-sink %1\n").arg(moduleArguments());
    return beginMarker() + QString::number(version) + QLatin1Char('\n') + body + endMarker() + QLatin1Char('\n');
}

struct Block
{
    bool present = false;
    bool wellFormed = false;
    int version = 0;
    qsizetype start = 0, end = 0;  // the block's characters in the file, end past its last line break
};

// A block whose end marker is missing (a write cut short, an edit) reaches over its begin line and the lines after
// it that are our block's own lines, or the start of them; the user's lines that follow stay where they are. Left
// in place, its lines would stay in the configuration beside the new block, and a broken line there stops the
// sound server at the next login.
qsizetype endOfUnclosedBlock(const QString& text, qsizetype begin)
{
    qsizetype end = text.indexOf(QLatin1Char('\n'), begin);
    if (end < 0)
        return text.size();
    ++end;
    qsizetype best = end;
    for (const bool pipeWire : {false, true}) {
        QStringList ours = blockText(pipeWire, 1).split(QLatin1Char('\n'));
        ours = ours.mid(1, ours.size() - 3);  // the body, without the markers and the last empty piece
        qsizetype position = end;
        for (const QString& expected : ours) {
            if (position >= text.size())
                break;
            const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'), position);
            const QString line = text.mid(position, lineBreak < 0 ? -1 : lineBreak - position);
            // A line of ours, or the start of one where the write stopped; an older version's sink line without
            // our name counts as ours too. A blank line is the user's.
            const bool nullSinkLine = line.startsWith(QStringLiteral("load-module module-null-sink"))
                                      && (!line.contains(QStringLiteral("sink_name="))
                                          || line.contains(QStringLiteral("sink_name=") + XRSystemAudio::loopbackAudioDeviceUID()));
            if (line.trimmed().isEmpty() || !(expected.startsWith(line) || (!pipeWire && nullSinkLine)))
                break;
            position = lineBreak < 0 ? text.size() : lineBreak + 1;
        }
        best = std::max(best, position);
    }
    return best;
}

Block findBlock(const QString& text)
{
    Block block;
    const qsizetype begin = text.indexOf(beginMarker());
    if (begin < 0)
        return block;
    block.present = true;
    block.start = begin;
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), begin);
    const qsizetype close = text.indexOf(endMarker(), begin);
    if (lineEnd < 0 || close < 0) {
        block.end = endOfUnclosedBlock(text, begin);
        return block;
    }
    bool ok = false;
    block.version = text.mid(begin + beginMarker().size(), lineEnd - begin - beginMarker().size()).trimmed().toInt(&ok);
    const QString body = text.mid(lineEnd + 1, close - lineEnd - 1);
    block.wellFormed = ok && block.version > 0 && body.contains(QStringLiteral("module-null-sink"))
        && body.contains(QStringLiteral("sink_name=") + XRSystemAudio::loopbackAudioDeviceUID());
    const qsizetype closeEnd = text.indexOf(QLatin1Char('\n'), close);
    block.end = closeEnd < 0 ? text.size() : closeEnd + 1;
    return block;
}

// Only a regular file of this user is read: another user's file or a link could steer what the server loads.
bool trustworthy(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && info.st_uid == ::getuid();
}

bool writeText(const QString& path, const QString& text, platform::Error* error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        return platform::fail(error, platform::Error::posix(EIO, QStringLiteral("%1: %2").arg(path, file.errorString())));
    return true;
}

std::uint32_t loopbackModuleIndex()
{
    const auto device = AudioSystemDevice::deviceWithUID(XRSystemAudio::loopbackAudioDeviceUID());
    const auto info = device ? device->info() : std::nullopt;
    return info && info->isSink ? info->ownerModule : PA_INVALID_INDEX;
}

}  // namespace

QString XRSystemAudio::loopbackAudioDeviceUID()
{
    return platform::kApplicationBundleIdentifier + QStringLiteral(".loopback");
}

bool XRSystemAudio::hasAnExtensionAvailable()
{
    const std::shared_ptr<AudioSystemDevice> device = AudioSystemDevice::deviceWithUID(loopbackAudioDeviceUID());
    return device && device->isSink();
}

QString XRSystemAudio::installedLoopbackExtensionPath()
{
    if (serverIsPipeWire())
        return configHome() + QStringLiteral("/pipewire/pipewire-pulse.conf.d/tessaro-loopback.conf");
    return configHome() + QStringLiteral("/pulse/default.pa");
}

QString XRSystemAudio::includedLoopbackVersion()
{
    const QVariant carried = platform::mainBundleInfoValue(QStringLiteral("LoopbackVersion"));
    return carried.isValid() ? carried.toString() : QString::number(kIncludedLoopbackVersion);
}

XRSystemAudio::InstallState XRSystemAudio::isExtensionInstalled(const QString& path)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return kNotInstalled;
    if (!trustworthy(path)) {
        MVLog(kMVLogLevelWarning, "extension at %s is not a regular file of this user", qPrintable(path));
        return kDamaged;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return kDamaged;
    const Block block = findBlock(QString::fromUtf8(file.readAll()));
    if (!block.present)
        return kNotInstalled;
    return block.wellFormed ? kInstalled : kDamaged;
}

QString XRSystemAudio::versionOfExtensionAtPath(const QString& path)
{
    if (!trustworthy(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        MVLog(kMVLogLevelError, "-[XRSystemAudio versionOfExtensionAtPath:] Could not load Info.plist. %s",
              qPrintable(path));
        return {};
    }
    const Block block = findBlock(QString::fromUtf8(file.readAll()));
    if (!block.present || block.version <= 0) {
        MVLog(kMVLogLevelWarning, "-[XRSystemAudio versionOfExtensionAtPath:] Info.plist has no CFBundleVersion. %s",
              qPrintable(path));
        return {};
    }
    return QString::number(block.version);
}

bool XRSystemAudio::versionNeedsUpdate(int installed, int carried)
{
    if (installed == 1 && carried == 2)
        return false;
    return installed < carried;
}

bool XRSystemAudio::loopbackIsInstalledButNeedsUpdating()
{
    const QString path = installedLoopbackExtensionPath();
    if (isExtensionInstalled(path) == kNotInstalled)
        return false;
    return versionNeedsUpdate(versionOfExtensionAtPath(path).toInt(), includedLoopbackVersion().toInt());
}

bool XRSystemAudio::loopbackIsInstalledButNeedsRestarting()
{
    return isExtensionInstalled(installedLoopbackExtensionPath()) == kInstalled && !hasAnExtensionAvailable();
}

bool XRSystemAudio::loadLoopbackSink(platform::Error* error)
{
    if (hasAnExtensionAvailable())
        return true;
    const std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared(error);
    if (!pulse)
        return false;
    const QByteArray arguments = moduleArguments().toUtf8();
    std::uint32_t index = PA_INVALID_INDEX;
    if (!pulse->call(
            [&](pa_context* context) {
                return pa_context_load_module(
                    context, "module-null-sink", arguments.constData(),
                    [](pa_context*, std::uint32_t idx, void* userData) { *static_cast<std::uint32_t*>(userData) = idx; },
                    &index);
            },
            error))
        return false;
    if (index == PA_INVALID_INDEX)
        return platform::fail(error, pulse->lastError(QStringLiteral("Loading the loopback sink")));
    return true;
}

bool XRSystemAudio::installLoopback(platform::Error* error)
{
    const bool pipeWire = serverIsPipeWire();
    const QString path = installedLoopbackExtensionPath();
    QString text;
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        if (!trustworthy(path))
            return platform::fail(error, platform::Error::posix(EPERM, path));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return platform::fail(error, platform::Error::posix(EACCES, path));
        text = QString::fromUtf8(file.readAll());
        const Block block = findBlock(text);
        if (block.present)
            text.remove(block.start, block.end - block.start);
    } else if (!pipeWire) {
        // A user default.pa replaces the system's: include it, so everything else still loads.
        text = QStringLiteral(".include /etc/pulse/default.pa\n");
    }
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    text += blockText(pipeWire, includedLoopbackVersion().toInt());
    if (!writeText(path, text, error))
        return false;
    return loadLoopbackSink(error);
}

bool XRSystemAudio::uninstallLoopback(platform::Error* error)
{
    const QString path = installedLoopbackExtensionPath();
    if (QFileInfo::exists(path) && trustworthy(path)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            QString text = QString::fromUtf8(file.readAll());
            file.close();
            const Block block = findBlock(text);
            if (block.present)
                text.remove(block.start, block.end - block.start);
            const bool onlyOurs = text.trimmed().isEmpty() || text.trimmed() == QStringLiteral(".include /etc/pulse/default.pa");
            if (onlyOurs ? !QFile::remove(path) : !writeText(path, text, error))
                return platform::fail(error, platform::Error::posix(EACCES, path));
        }
    }
    const std::uint32_t module = loopbackModuleIndex();
    if (module == PA_INVALID_INDEX)
        return true;
    const std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared(error);
    if (!pulse
        || !pulse->callWithSuccess(
            [module](pa_context* context, pa_context_success_cb_t done, void* userData) {
                return pa_context_unload_module(context, module, done, userData);
            },
            error))
        return false;
    // The server answers an unload before it carries it out (on its next turn): until the sink is gone, the
    // loopback would still be offered as available, and a load right away would find it and do nothing.
    QElapsedTimer waited;
    waited.start();
    while (loopbackModuleIndex() == module) {
        if (waited.elapsed() > XRPulseContext::kDefaultTimeoutMs)
            return platform::fail(error, platform::Error::posix(ETIMEDOUT, loopbackAudioDeviceUID()));
        QThread::msleep(2);
    }
    return true;
}
