#include "app/capture/session/XRDesktopHiderProxy.h"

#include "app/pixels/XRDesktopHidingColor.h"

#include "platform/Bundle.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <mutex>

namespace {

std::mutex gHelperPathMutex;
QString& helperPathOverride()
{
    static QString path;
    return path;
}

QString decimal(double value)
{
    return QString::number(static_cast<qint64>(std::trunc(value)));
}

}  // namespace

QStringList XRDesktopHiderProxy::argumentsForScreen(const QRectF& screenFrame)
{
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard();
    const QPointF centre = screenFrame.center();
    QStringList arguments{QString::number(QCoreApplication::applicationPid()), decimal(centre.x()),
                          decimal(centre.y())};
    switch (defaults.integerForKey(QStringLiteral("hideDesktopWith"))) {
    case 0: {
        const QVariant image = defaults.valueForKey(QStringLiteral("desktopHidingImage"));
        if (image.isValid() && !image.isNull())
            arguments << QStringLiteral("0") << image.toString();
        else
            arguments << QStringLiteral("2");
        break;
    }
    case 1: {
        const QColor color =
            desktopHidingColor(defaults.valueForKey(QStringLiteral("desktopHidingColor")).toByteArray())
                .toRgb();
        arguments << QStringLiteral("1") << decimal(color.redF() * 255.0) << decimal(color.greenF() * 255.0)
                  << decimal(color.blueF() * 255.0);
        break;
    }
    case 2:
        arguments << QStringLiteral("2");
        break;
    default:
        break;
    }
    return arguments;
}

void XRDesktopHiderProxy::hideDesktopOnScreen(const QRectF& screenFrame)
{
    const QString program = helperProgramPath();
    if (program.isEmpty()) {
        MVLog(kMVLogLevelError, "+[XRDesktopHiderProxy hideDesktopOnScreen:] pldesktophider is not installed");
        return;
    }
    // An argument list, never a command line: no shell sees the image path.
    if (!QProcess::startDetached(program, argumentsForScreen(screenFrame)))
        MVLog(kMVLogLevelError, "+[XRDesktopHiderProxy hideDesktopOnScreen:] could not start %s",
              program.toUtf8().constData());
}

void XRDesktopHiderProxy::unhideDesktop()
{
    platform::DistributedNotificationCenter::defaultCenter().post(platform::mainBundleIdentifier()
                                                                  + QStringLiteral(".desktophider.unhide"));
}

QString XRDesktopHiderProxy::helperProgramPath()
{
    {
        std::lock_guard lock(gHelperPathMutex);
        if (!helperPathOverride().isEmpty())
            return helperPathOverride();
    }
    const QDir applicationDir(QCoreApplication::applicationDirPath());
    for (const QString& candidate : {applicationDir.filePath(QStringLiteral("pldesktophider")),
                                     applicationDir.filePath(QStringLiteral("../libexec/tessaro/pldesktophider"))}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return {};
}

void XRDesktopHiderProxy::setHelperProgramPath(const QString& path)
{
    std::lock_guard lock(gHelperPathMutex);
    helperPathOverride() = path;
}

QByteArray XRDesktopHiderProxy::desktopHidingColorData(const QColor& color)
{
    return XRDesktopHidingColor::fromColor(color).archivedData();
}

QColor XRDesktopHiderProxy::desktopHidingColor(const QByteArray& data)
{
    const std::optional<XRDesktopHidingColor> stored = XRDesktopHidingColor::fromData(data);
    return stored ? stored->color() : QColor(Qt::black);
}
