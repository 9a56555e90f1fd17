#include "feedback/MVFeedbackReport.h"

#include "platform/UserDefaultsStore.h"

#include <QUuid>

#include <mutex>

namespace {

const QString kUserEmailKey = QStringLiteral("MVFeedbackUserEmailAddress");
const QString kAnonymousUserUUIDKey = QStringLiteral("MVFeedbackAnonymousUserUUID");

std::mutex g_uuidMutex;

}  // namespace

QString MVFeedbackReport::defaultUserEmail()
{
    return platform::UserDefaultsStore::standard().stringForKey(kUserEmailKey);
}

QString MVFeedbackReport::userUUID()
{
    std::lock_guard lock(g_uuidMutex);
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard();
    QString uuid = defaults.stringForKey(kAnonymousUserUUIDKey);
    if (uuid.isEmpty()) {
        uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        defaults.setValue(kAnonymousUserUUIDKey, uuid);
    }
    return uuid;
}
