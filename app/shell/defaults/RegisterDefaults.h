#pragma once

// The application's settings and their registered values. Every key that nobody registers reads 0, NO or none.
//
// QtCore only: the export process links this library and registers its own form of the same values, so that
// it falls back to what the application would read.

#include "platform/UserDefaultsStore.h"
#include "update/MVUpdatePrefKeys.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

enum class RegisterDefaultsForm {
    Application,    // all keys
    ExportProcess,  // without the updater's five
};

// The registered values in registration order, as (key, value) pairs. `moviesFolder` is the default movies
// folder of the calling program.
QList<std::pair<QString, QVariant>> registeredDefaultValues(RegisterDefaultsForm form, const QString& moviesFolder);
// The keys of registeredDefaultValues, in order.
QStringList registeredDefaultKeys(RegisterDefaultsForm form);

// Cleans up a stored microphone that named the platform's aggregate device, then registers the values. Stored
// user choices are never written over. Main thread, before anything reads a default.
void RegisterDefaults(RegisterDefaultsForm form = RegisterDefaultsForm::Application,
                      platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard());

// The address of the update feed: a setting of the build.
QString updateFeedAddress();
