#include "update/MVUpdater.h"

#include "platform/DispatchQueue.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"
#include "update/MVUpdate.h"
#include "update/MVUpdateAppMover.h"
#include "update/MVUpdateFeed.h"
#include "update/MVUpdateHost.h"
#include "update/MVUpdateInstallTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimeZone>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr double kSystemProfileIntervalSeconds = 604800.0;
constexpr qint64 kSkipRecordSeconds = 2592000;

std::mutex g_sharedMutex;
std::unique_ptr<MVUpdater> g_shared;

platform::UserDefaultsStore& defaults()
{
    return platform::UserDefaultsStore::standard();
}

// The platform's integer value of a run of digits: saturates at the 32-bit limit.
qint64 integerValueOfDigits(const QString& text)
{
    qint64 value = 0;
    for (const QChar c : text) {
        const int digit = c.digitValue();
        if (digit < 0)
            break;
        value = value * 10 + digit;
        if (value > INT_MAX)
            return INT_MAX;
    }
    return value;
}

}  // namespace

// Version comparison ------------------------------------------------------------------------------------------

int MVUpdateTypeOfVersionCharacter(const QString& text)
{
    if (text == QLatin1String("."))
        return 2;
    if (text.isEmpty())
        return 1;
    const QChar c = text.at(0);
    if (c.isDigit())
        return 0;
    if (c.isSpace())
        return 2;
    if (c.isPunct())
        return 2;
    return 1;
}

QStringList MVUpdateSplitVersionString(const QString& version)
{
    QStringList parts;
    if (version.isEmpty())
        return parts;
    QString current(version.at(0));
    int previousClass = MVUpdateTypeOfVersionCharacter(current);
    for (qsizetype i = 1; i < version.size(); ++i) {
        const QString character(version.at(i));
        const int characterClass = MVUpdateTypeOfVersionCharacter(character);
        if (previousClass == 2 || previousClass != characterClass) {
            parts.append(current);
            current = character;
        } else {
            current += character;
        }
        previousClass = characterClass;
    }
    parts.append(current);
    return parts;
}

int MVUpdater::compareVersion(const QString& a, const QString& b)
{
    const QStringList partsA = MVUpdateSplitVersionString(a);
    const QStringList partsB = MVUpdateSplitVersionString(b);
    const qsizetype count = std::min(partsA.size(), partsB.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QString& partA = partsA.at(i);
        const QString& partB = partsB.at(i);
        const int classA = MVUpdateTypeOfVersionCharacter(partA);
        const int classB = MVUpdateTypeOfVersionCharacter(partB);
        if (classA == classB) {
            if (classA == 0) {
                const qint64 valueA = integerValueOfDigits(partA);
                const qint64 valueB = integerValueOfDigits(partB);
                if (valueA != valueB)
                    return valueA > valueB ? 1 : -1;
            } else if (classA == 1) {
                const int result = partA.compare(partB);
                if (result != 0)
                    return result > 0 ? 1 : -1;
            }
            continue;
        }
        // Number or separator beats text; number beats separator.
        if (classA != 1 && classB == 1)
            return 1;
        if (classA == 1 && classB != 1)
            return -1;
        return classA == 0 ? 1 : -1;
    }
    if (partsA.size() == partsB.size())
        return 0;
    const bool aLonger = partsA.size() > partsB.size();
    const QString& extra = aLonger ? partsA.at(count) : partsB.at(count);
    const bool longerIsNewer = MVUpdateTypeOfVersionCharacter(extra) != 1;
    return (aLonger == longerIsNewer) ? 1 : -1;
}

bool MVUpdater::isVersionNewerThanVersion(const QString& a, const QString& b)
{
    return sharedUpdater().versionComparator()(a, b) == 1;
}

bool MVUpdater::isItemRelevant(const MVUpdateItem& item, const QString& appBuild, const QString& osVersion)
{
    if (!item.minimumAppBuild().isEmpty() && compareVersion(item.minimumAppBuild(), appBuild) == 1)
        return false;
    if (!item.maximumAppBuild().isEmpty() && compareVersion(item.maximumAppBuild(), appBuild) == -1)
        return false;
    if (!item.minimumSystemVersion().isEmpty() && compareVersion(item.minimumSystemVersion(), osVersion) == 1)
        return false;
    if (!item.maximumSystemVersion().isEmpty() && compareVersion(item.maximumSystemVersion(), osVersion) == -1)
        return false;
    if (const auto* update = dynamic_cast<const MVUpdate*>(&item))
        return isVersionNewerThanVersion(update->version(), appBuild);
    return true;
}

bool MVUpdater::isUpdateIgnored(const MVUpdate& update)
{
    const QVariant record = defaults().valueForKey(MVUpdatePrefIgnoreVersionKey);
    if (record.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = record.toMap();
    const QString version = map.value(QStringLiteral("version")).toString();
    if (version != update.version() && !isVersionNewerThanVersion(version, update.version()))
        return false;
    const QDateTime date = map.value(QStringLiteral("date")).toDateTime();
    const QDateTime now = sharedUpdater().now();
    if (date.isValid() && date.addSecs(kSkipRecordSeconds) > now)
        return true;
    defaults().removeValue(MVUpdatePrefIgnoreVersionKey);
    return false;
}

// The shared updater -----------------------------------------------------------------------------------------

MVUpdater& MVUpdater::sharedUpdater()
{
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared) {
        g_shared = std::make_unique<MVUpdater>();
        g_shared->scheduleCheckForUpdate();
        // What an installer killed midway left beside the application folder goes at the next start.
        const MVUpdateHost& host = MVUpdateHost::host();
        if (host.hasBundle() && ::access(QFile::encodeName(QFileInfo(host.bundlePath()).absolutePath()).constData(), W_OK) == 0)
            update::removeLeftoversBeside(host.bundlePath());
    }
    return *g_shared;
}

void MVUpdater::setSharedUpdater(std::unique_ptr<MVUpdater> updater)
{
    std::unique_ptr<MVUpdater> old;
    {
        std::lock_guard lock(g_sharedMutex);
        old = std::move(g_shared);
        g_shared = std::move(updater);
    }
    if (g_shared)
        g_shared->scheduleCheckForUpdate();
}

std::unique_ptr<MVUpdater> MVUpdater::createNull()
{
    Services services;
    services.schedulesChecks = false;
    services.fetchFeed = [](const QUrl& url, const QVariantMap&, const std::optional<MVUpdateSystemProfile>&,
                            CheckHandler handler) {
        auto feed = MVUpdateFeed::emptyFeed(url);
        platform::DispatchQueue::main().async([feed, handler] { handler(feed, {}); });
    };
    return std::make_unique<MVUpdater>(std::move(services));
}

MVUpdater::MVUpdater() : MVUpdater(Services{}) {}

MVUpdater::MVUpdater(Services services)
    : mServices(std::move(services)), mAlive(std::make_shared<MVUpdater*>(this))
{
    if (!mServices.fetchFeed) {
        mServices.fetchFeed = [](const QUrl& url, const QVariantMap& parameters,
                                 const std::optional<MVUpdateSystemProfile>& profile, CheckHandler handler) {
            MVUpdateFeed::fetchFeedAtURL(url, parameters, profile, std::move(handler));
        };
    }
    if (!mServices.makeProfile)
        mServices.makeProfile = [] { return MVUpdateSystemProfile::systemProfile(); };
    if (!mServices.now)
        mServices.now = [] { return QDateTime::currentDateTimeUtc(); };
}

MVUpdater::~MVUpdater()
{
    *mAlive = nullptr;
}

QDateTime MVUpdater::now() const
{
    return mServices.now();
}

double MVUpdater::updateCheckInterval() const
{
    return defaults().doubleForKey(MVUpdatePrefUpdateCheckIntervalKey);
}

void MVUpdater::setUpdateCheckInterval(double seconds)
{
    unscheduleCheckForUpdate();
    defaults().setValue(MVUpdatePrefUpdateCheckIntervalKey, seconds);
    scheduleCheckForUpdate();
}

bool MVUpdater::automaticallyChecksForUpdates() const
{
    return defaults().boolForKey(MVUpdatePrefAutomaticallyChecksForUpdatesKey);
}

void MVUpdater::setAutomaticallyChecksForUpdates(bool checks)
{
    unscheduleCheckForUpdate();
    defaults().setValue(MVUpdatePrefAutomaticallyChecksForUpdatesKey, checks);
    scheduleCheckForUpdate();
}

bool MVUpdater::automaticallyDownloadsUpdates() const
{
    return defaults().boolForKey(MVUpdatePrefAutomaticallyDownloadsUpdatesKey);
}

void MVUpdater::setAutomaticallyDownloadsUpdates(bool downloads)
{
    defaults().setValue(MVUpdatePrefAutomaticallyDownloadsUpdatesKey, downloads);
}

bool MVUpdater::sendsSystemProfile() const
{
    return defaults().boolForKey(MVUpdatePrefSendsSystemProfileKey);
}

void MVUpdater::setSendsSystemProfile(bool sends)
{
    defaults().setValue(MVUpdatePrefSendsSystemProfileKey, sends);
}

QUrl MVUpdater::feedURL() const
{
    const QVariant value = defaults().valueForKey(MVUpdatePrefFeedURLKey);
    if (!value.isValid())
        return {};
    return QUrl(value.toString());
}

void MVUpdater::setFeedURL(const QUrl& url)
{
    if (url.isEmpty() || !url.isValid())
        defaults().removeValue(MVUpdatePrefFeedURLKey);
    else
        defaults().setValue(MVUpdatePrefFeedURLKey, url.toString());
}

MVUpdater::VersionComparator MVUpdater::versionComparator()
{
    std::lock_guard lock(mMutex);
    if (!mVersionComparator)
        mVersionComparator = [](const QString& a, const QString& b) { return compareVersion(a, b); };
    return mVersionComparator;
}

void MVUpdater::setVersionComparator(VersionComparator comparator)
{
    std::lock_guard lock(mMutex);
    mVersionComparator = std::move(comparator);
}

QDateTime MVUpdater::lastUpdateCheckDate() const
{
    return defaults().valueForKey(MVUpdatePrefLastUpdateCheckDateKey).toDateTime();
}

std::optional<double> MVUpdater::scheduledCheckInterval() const
{
    if (!mCheckForUpdateTimer || !mCheckForUpdateTimer->isActive())
        return std::nullopt;
    return mCheckForUpdateTimer->interval() / 1000.0;
}

void MVUpdater::unscheduleCheckForUpdate()
{
    if (mCheckForUpdateTimer)
        mCheckForUpdateTimer->stop();
    mCheckForUpdateTimer.reset();
}

void MVUpdater::scheduleCheckForUpdate()
{
    if (!mServices.schedulesChecks)
        return;
    std::weak_ptr<MVUpdater*> alive = mAlive;
    auto schedule = [alive] {
        const auto self = alive.lock();
        if (!self || !*self)
            return;
        MVUpdater* updater = *self;
        updater->unscheduleCheckForUpdate();
        const double interval = updater->updateCheckInterval();
        if (!updater->automaticallyChecksForUpdates() || interval <= 0)
            return;
        updater->mCheckForUpdateTimer = std::make_unique<QTimer>();
        // QTimer counts in int milliseconds; a longer interval waits the longest it can and checks then.
        const double ms = std::min(interval * 1000.0, double(INT_MAX));
        updater->mCheckForUpdateTimer->setInterval(int(ms));
        QObject::connect(updater->mCheckForUpdateTimer.get(), &QTimer::timeout, [alive] {
            const auto self = alive.lock();
            if (self && *self)
                (*self)->autocheckForUpdate();
        });
        updater->mCheckForUpdateTimer->start();
    };
    if (platform::DispatchQueue::main().isCurrent())
        schedule();
    else
        platform::DispatchQueue::main().async(schedule);
}

void MVUpdater::checkForUpdate(CheckHandler handler)
{
    {
        std::lock_guard lock(mMutex);
        if (mIsChecking.exchange(true)) {
            if (handler)
                mCheckHandlers.push_back(std::move(handler));
            return;
        }
        mCheckHandlers.clear();
        if (handler)
            mCheckHandlers.push_back(std::move(handler));
    }
    std::weak_ptr<MVUpdater*> alive = mAlive;
    platform::DispatchQueue::global().async([this, alive] {
        std::optional<MVUpdateSystemProfile> profile;
        if (sendsSystemProfile()) {
            QDateTime last = defaults().valueForKey(MVUpdatePrefLastSystemProfileDateKey).toDateTime();
            if (!last.isValid())
                last = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
            if (double(last.secsTo(now())) > kSystemProfileIntervalSeconds)
                profile = mServices.makeProfile();
        }
        QVariantMap parameters = platform::DispatchQueue::main().sync([alive]() -> QVariantMap {
            const auto self = alive.lock();
            if (!self || !*self)
                return {};
            MVUpdaterDelegate* delegate = (*self)->delegate();
            if (delegate && delegate->implementsFeedParameters())
                return delegate->feedParametersForUpdater(**self);
            return {};
        });
        const bool builtProfile = profile.has_value();
        mServices.fetchFeed(feedURL(), parameters, profile,
                            [this, builtProfile](const std::shared_ptr<MVUpdateFeed>& feed, const platform::Error& error) {
                                finishCheck(feed, error, builtProfile, false);
                            });
    });
}

void MVUpdater::finishCheck(const std::shared_ptr<MVUpdateFeed>& feed, const platform::Error& error, bool builtProfile,
                            bool)
{
    std::vector<CheckHandler> handlers;
    {
        // Taking the waiting handlers and clearing the flag together: a check asked for after this point starts
        // anew instead of joining a list that nobody will call.
        std::lock_guard lock(mMutex);
        handlers.swap(mCheckHandlers);
        mIsChecking.store(false);
    }
    std::weak_ptr<MVUpdater*> alive = mAlive;
    const QDateTime date = now();
    platform::DispatchQueue::main().async([alive, feed, error, builtProfile, date, hadHandlers = !handlers.empty()] {
        const auto self = alive.lock();
        if (!self || !*self)
            return;
        MVUpdater* updater = *self;
        defaults().setValue(MVUpdatePrefLastUpdateCheckDateKey, date);
        if (builtProfile)
            defaults().setValue(MVUpdatePrefLastSystemProfileDateKey, date);
        if (!hadHandlers) {
            if (MVUpdaterDelegate* delegate = updater->delegate())
                delegate->updaterDidCheckForUpdate(*updater, feed, error);
        }
        updater->scheduleCheckForUpdate();
    });
    for (const CheckHandler& handler : handlers)
        handler(feed, error);
}

QString MVUpdater::updateCacheDirectoryFilePath() const
{
    QString cache = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    QString identifier = MVUpdateHost::host().bundleIdentifier();
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/')))
        identifier = QStringLiteral("org.tessaro.Tessaro");
    return cache + QLatin1Char('/') + identifier + QStringLiteral(".MVUpdater");
}

bool MVUpdater::preparePrivateFolder(const QString& path, platform::Error* error)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return platform::fail(error, platform::Error::posix(errno, QStringLiteral("The update folder could not be made.")));
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return platform::fail(error, platform::Error::posix(errno, QStringLiteral("The update folder could not be made.")));
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0)
        return platform::fail(error, platform::Error::posix(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return platform::fail(error, platform::Error::posix(EPERM, QStringLiteral("The update folder %1 is not ours.").arg(path)));
    if ((info.st_mode & 0077) != 0 && ::chmod(encoded.constData(), 0700) != 0)
        return platform::fail(error, platform::Error::posix(errno));
    return true;
}

int MVUpdater::moveToApplicationsFolderIfNecessary()
{
    return MVUpdateAppMover::moveToApplicationsFolderIfNecessary();
}
