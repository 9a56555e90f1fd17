#pragma once

// A defaults store of this test process alone: tests run in parallel and must not share the user's store.

#include "platform/Bundle.h"
#include "platform/UserDefaultsStore.h"

#include <QTemporaryDir>

namespace testsupport {

inline platform::UserDefaultsStore& isolatedDefaults()
{
    static platform::UserDefaultsStore* store = [] {
        auto* folder = new QTemporaryDir();  // lives as long as the process
        auto* created = new platform::UserDefaultsStore(platform::kApplicationBundleIdentifier, folder->path());
        platform::UserDefaultsStore::setStandard(*created);
        return created;
    }();
    return *store;
}

}  // namespace testsupport
