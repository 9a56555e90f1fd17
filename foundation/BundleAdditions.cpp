#include "foundation/BundleAdditions.h"

#include "platform/Bundle.h"
#include "platform/Log.h"

#include <QHash>

#include <exception>
#include <mutex>
#include <utility>

namespace foundation {

namespace {

struct NibRegistry
{
    std::mutex mutex;
    QHash<std::pair<QString, QString>, NibInstantiator> nibs;  // guarded by mutex: (bundle, nib) → instantiator
};

NibRegistry& registry()
{
    static NibRegistry* shared = new NibRegistry;  // outlives every static that may still load a nib
    return *shared;
}

QString bundleOrMain(const QString& bundleIdentifier)
{
    return bundleIdentifier.isNull() ? platform::mainBundleIdentifier() : bundleIdentifier;
}

}  // namespace

void registerNib(const QString& bundleIdentifier, const QString& nibName, NibInstantiator instantiator)
{
    NibRegistry& nibs = registry();
    std::lock_guard lock(nibs.mutex);
    const std::pair key(bundleOrMain(bundleIdentifier), nibName);
    if (instantiator)
        nibs.nibs.insert(key, std::move(instantiator));
    else
        nibs.nibs.remove(key);
}

bool mv_loadNibNamed(const QString& bundleIdentifier, const QString& nibName, QObject* owner,
                     NibTopLevelObjects* topLevelObjects)
{
    const QString bundle = bundleOrMain(bundleIdentifier);
    NibInstantiator instantiator;
    {
        NibRegistry& nibs = registry();
        std::lock_guard lock(nibs.mutex);
        instantiator = nibs.nibs.value(std::pair(bundle, nibName));
    }
    if (!instantiator) {
        MVLog(kMVLogLevelError, "No nib named %s in bundle %s", qUtf8Printable(nibName), qUtf8Printable(bundle));
        return false;
    }
    // Made into a list of our own, so a failure half way leaves the caller's list alone and drops what was made.
    NibTopLevelObjects made;
    bool loaded = false;
    try {
        loaded = instantiator(owner, made);
    } catch (const std::exception& e) {
        MVLog(kMVLogLevelError, "Cannot instantiate the nib %s of bundle %s: %s", qUtf8Printable(nibName),
              qUtf8Printable(bundle), e.what());
        return false;
    }
    if (!loaded) {
        MVLog(kMVLogLevelError, "Cannot instantiate the nib %s of bundle %s", qUtf8Printable(nibName),
              qUtf8Printable(bundle));
        return false;
    }
    if (topLevelObjects)
        topLevelObjects->insert(topLevelObjects->end(), std::make_move_iterator(made.begin()),
                                std::make_move_iterator(made.end()));
    return true;
}

bool loadNibNamed(const QString& nibName, QObject* owner, NibTopLevelObjects* topLevelObjects)
{
    return mv_loadNibNamed(QString(), nibName, owner, topLevelObjects);
}

std::optional<NibTopLevelObjects> loadWithTopLevelObjectsNibNamed(const QString& nibName,
                                                                  const QString& bundleIdentifier, QObject* owner)
{
    NibTopLevelObjects objects;
    if (!mv_loadNibNamed(bundleIdentifier, nibName, owner, &objects))
        return std::nullopt;
    return objects;
}

std::optional<NibTopLevelObjects> loadWithTopLevelObjectsNibNamed(const QString& nibName, QObject* owner)
{
    return loadWithTopLevelObjectsNibNamed(nibName, QString(), owner);
}

}  // namespace foundation
