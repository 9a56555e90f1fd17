#include "app/capture/core/XRScreenContentFilterOptions.h"

#include "foundation/MVStringAdditions.h"

#include <algorithm>

const QStringList& XRRecordApplicationsMacOSUIServicesBundleIdentifiers()
{
    static const QStringList identifiers{
        QString(),
        QStringLiteral("com.apple.accessibility.AXVisualSupportAgent"),
        QStringLiteral("com.apple.controlcenter"),
        QStringLiteral("com.apple.PressAndHold"),
        QStringLiteral("com.apple.Spotlight"),
        QStringLiteral("com.apple.systemuiserver"),
        QStringLiteral("com.apple.TextInputSwitcher"),
        QStringLiteral("com.apple.TextInputMenuAgent"),
        QStringLiteral("com.apple.universalcontrol"),
        QStringLiteral("com.apple.OSDUIHelper"),
        QStringLiteral("com.apple.notificationcenterui"),
    };
    return identifiers;
}

bool XRRecordApplicationsListContainsIdentifier(const QStringList& list, const QString& identifier)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const QString& entry) { return foundation::isCaseInsensitiveEqual(entry, identifier); });
}
