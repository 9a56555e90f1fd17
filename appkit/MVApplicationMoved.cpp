#include "appkit/MVApplicationMoved.h"

#include "appkit/ResourceBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include <fcntl.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>

extern char** environ;

namespace appkit {
namespace {

constexpr char kRelauncherName[] = "MVAppRelaunch";

QString applicationName()
{
    const QString display = QGuiApplication::applicationDisplayName();
    return display.isEmpty() ? QCoreApplication::applicationName() : display;
}

QString withName(QString text)
{
    return text.replace(QLatin1String("%@"), applicationName());
}

int defaultPresenter(const ApplicationMovedAlert& alert)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowModality(Qt::ApplicationModal);
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    QList<QAbstractButton*> buttons;
    for (const QString& title : alert.buttons)
        buttons << box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    box.exec();
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

}  // namespace

std::unique_ptr<MVApplicationMoved> MVApplicationMoved::watchForApplicationMoving(TerminationHandler handler,
                                                                                  const QString& installFolder)
{
    const QString folder = QFileInfo(installFolder.isEmpty() ? QCoreApplication::applicationDirPath() : installFolder)
                               .canonicalFilePath();
    if (folder.isEmpty())
        return nullptr;
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return nullptr;
    const int notifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notifyFd < 0) {
        ::close(folderFd);
        return nullptr;
    }
    if (::inotify_add_watch(notifyFd, QFile::encodeName(folder).constData(), IN_MOVE_SELF | IN_DELETE_SELF) < 0) {
        ::close(folderFd);
        ::close(notifyFd);
        return nullptr;
    }
    return std::unique_ptr<MVApplicationMoved>(new MVApplicationMoved(std::move(handler), folder, folderFd, notifyFd));
}

MVApplicationMoved::MVApplicationMoved(TerminationHandler handler, QString folder, int folderFd, int notifyFd)
    : m_handler(std::move(handler)), m_presenter(defaultPresenter), m_launchPath(std::move(folder)),
      m_folderFd(folderFd), m_notifyFd(notifyFd)
{
    watchParent();
    m_notifier = std::make_unique<QSocketNotifier>(m_notifyFd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &MVApplicationMoved::readEvents);
}

MVApplicationMoved::~MVApplicationMoved()
{
    m_notifier.reset();
    if (m_notifyFd >= 0)
        ::close(m_notifyFd);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

// A rename of a folder above the install folder moves it too; its parent is watched for that, wherever the
// folder is now.
void MVApplicationMoved::watchParent()
{
    const QString current = currentPath();
    if (current.isEmpty())
        return;
    const QString parent = QFileInfo(current).absolutePath();
    if (m_parentWatch >= 0)
        ::inotify_rm_watch(m_notifyFd, m_parentWatch);
    m_parentWatch = ::inotify_add_watch(m_notifyFd, QFile::encodeName(parent).constData(), IN_MOVE_SELF);
}

QString MVApplicationMoved::currentPath() const
{
    std::array<char, 4096> buffer{};
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_folderFd);
    const ssize_t length = ::readlink(link.constData(), buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return {};
    const QString path = QFile::decodeName(QByteArray(buffer.data(), static_cast<qsizetype>(length)));
    if (path.endsWith(QLatin1String(" (deleted)")) && !QFileInfo::exists(path))
        return {};
    return path;
}

void MVApplicationMoved::readEvents()
{
    std::array<char, 4096> buffer{};
    bool moved = false;
    for (;;) {
        const ssize_t length = ::read(m_notifyFd, buffer.data(), buffer.size());
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            if (event->mask & (IN_MOVE_SELF | IN_DELETE_SELF))
                moved = true;
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (!moved)
        return;
    watchParent();
    checkForApplicationBeingMoved();
}

QString MVApplicationMoved::localizedMessageText() const
{
    if (!m_messageText.isNull())
        return m_messageText;
    return withName(localizedString(QStringLiteral("%@ was moved or renamed while running which can cause problems.")));
}

QString MVApplicationMoved::localizedInformativeText() const
{
    if (!m_informativeText.isNull())
        return m_informativeText;
    if (m_allowContinue)
        return withName(localizedString(QStringLiteral(
            "Please quit and relaunch %@, or move the application back to its original location before continuing.")));
    return withName(localizedString(QStringLiteral("Please quit and relaunch %@.")));
}

ApplicationMovedAlert MVApplicationMoved::alertContent() const
{
    ApplicationMovedAlert alert{localizedMessageText(), localizedInformativeText(), {}};
    alert.buttons << localizedString(m_allowRelaunch ? QStringLiteral("Relaunch") : QStringLiteral("Quit"));
    if (m_allowContinue)
        alert.buttons << localizedString(QStringLiteral("Continue"));
    return alert;
}

void MVApplicationMoved::checkForApplicationBeingMoved()
{
    if (currentPath() == m_launchPath)
        return;
    const int choice = m_presenter ? m_presenter(alertContent()) : 0;
    if (choice != 0)
        return;
    if (m_allowRelaunch)
        relaunchAfterTermination();
    if (m_handler)
        m_handler();
    else
        QCoreApplication::quit();
}

bool MVApplicationMoved::relaunchAfterTermination()
{
    const QString folder = currentPath();
    if (folder.isEmpty())
        return false;
    const QByteArray relauncher = QFile::encodeName(QDir(folder).filePath(QString::fromLatin1(kRelauncherName)));
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    const QByteArray path = QFile::encodeName(folder);
    // A direct child, not QProcess::startDetached's double fork: the relauncher waits while its parent is this
    // process, so a grandchild would open the application again at once, before this one has quit.
    char* argv[] = {const_cast<char*>(relauncher.constData()), const_cast<char*>(pid.constData()),
                    const_cast<char*>(path.constData()), nullptr};
    pid_t child = 0;
    return ::posix_spawn(&child, relauncher.constData(), nullptr, nullptr, argv, environ) == 0;
}

}  // namespace appkit
