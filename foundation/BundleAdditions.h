#pragma once

// Interface files ("nibs") and their top-level objects.
//
// Our interface files are built in code: each is an instantiator registered under the identifier of the bundle
// that ships it (the program or kit whose windows and views it makes) and the nib's name. Loading a nib calls its
// instantiator with the owner, the object the nib's outlets and actions are connected to; the instantiator makes
// the top-level objects (windows, views, controllers; any QObject without a parent), connects them to the owner
// and hands them back. Nothing else keeps the top-level objects alive: the caller keeps the list for as long as
// it needs them (the owner may also keep some through its outlets).
//
// Thread-safe. An instantiator runs on the loading thread, without the registry's lock (so it may load nibs in
// turn); nibs that make widgets are loaded on the main thread.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace foundation {

using NibTopLevelObjects = std::vector<std::shared_ptr<QObject>>;
// Appends the top-level objects to the list it is given; false when the nib cannot be made (a resource it needs
// is missing, the owner is not of the kind the nib connects to). A throwing instantiator counts as failing.
using NibInstantiator = std::function<bool(QObject* owner, NibTopLevelObjects& topLevelObjects)>;

// Makes `nibName` loadable from the bundle `bundleIdentifier` (a null identifier: the main bundle's identifier
// now). A second registration under the same names replaces the first; a null instantiator removes it.
void registerNib(const QString& bundleIdentifier, const QString& nibName, NibInstantiator instantiator);

// Loads the nib of the bundle (null: the main bundle) with `owner`. True with the top-level objects appended to
// `*topLevelObjects` (when given); false, with the list as it was, when the bundle has no nib of that name or its
// instantiator fails.
bool mv_loadNibNamed(const QString& bundleIdentifier, const QString& nibName, QObject* owner,
                     NibTopLevelObjects* topLevelObjects);
// The same from the main bundle.
bool loadNibNamed(const QString& nibName, QObject* owner, NibTopLevelObjects* topLevelObjects);

// The top-level objects of the loaded nib, or nullopt when loading failed (a nib may have no top-level objects,
// so an empty list is a success).
std::optional<NibTopLevelObjects> loadWithTopLevelObjectsNibNamed(const QString& nibName,
                                                                  const QString& bundleIdentifier, QObject* owner);
// The same from the main bundle.
std::optional<NibTopLevelObjects> loadWithTopLevelObjectsNibNamed(const QString& nibName, QObject* owner);

}  // namespace foundation
