#pragma once

// The updater's settings keys, as the user defaults store them. QtCore only: the application's registered
// defaults and the export process read them without linking the updater.

#include <QString>

inline const QString MVUpdatePrefUpdateCheckIntervalKey = QStringLiteral("MVUpdateUpdateCheckInterval");
inline const QString MVUpdatePrefAutomaticallyChecksForUpdatesKey = QStringLiteral("MVUpdateAutomaticallyChecksForUpdates");
inline const QString MVUpdatePrefAutomaticallyDownloadsUpdatesKey = QStringLiteral("MVUpdateAutomaticallyDownloadsUpdates");
inline const QString MVUpdatePrefSendsSystemProfileKey = QStringLiteral("MVUpdateSendsSystemProfile");
inline const QString MVUpdatePrefFeedURLKey = QStringLiteral("MVUpdateFeedURL");
inline const QString MVUpdatePrefLastUpdateCheckDateKey = QStringLiteral("MVUpdateLastUpdateCheckDate");
inline const QString MVUpdatePrefLastSystemProfileDateKey = QStringLiteral("MVUpdateLastSystemProfileDate");
inline const QString MVUpdatePrefAnonymousUUIDKey = QStringLiteral("MVUpdateAnonymousUUID");
inline const QString MVUpdatePrefIgnoreVersionKey = QStringLiteral("MVUpdateIgnoreVersion");
inline const QString MVUpdatePrefPostsCheckInfoKey = QStringLiteral("MVUpdatePostsCheckInfo");
