#include "app/shell/preferences/XRPreferencesModule.h"

#include "app/shell/preferences/XRPaintCache.h"

#include <QApplication>
#include <QLayout>
#include <QStyle>

QIcon XRPreferencesModule::image() const
{
    // Our pane icons come from the desktop's icon theme, with the style's own pictures where it has none.
    static const struct { const char* name; const char* themeIcon; QStyle::StandardPixmap fallback; } kIcons[] = {
        {"Prefs_General", "preferences-system", QStyle::SP_ComputerIcon},
        {"Prefs_Recording", "media-record", QStyle::SP_DialogSaveButton},
        {"Prefs_Quality", "video-display", QStyle::SP_DesktopIcon},
        {"Prefs_Visualizers", "input-mouse", QStyle::SP_FileDialogContentsView},
        {"Prefs_Audio", "audio-card", QStyle::SP_MediaVolume},
        {"Prefs_Remote", "phone", QStyle::SP_DriveNetIcon},
    };
    for (const auto& icon : kIcons) {
        if (imageName() == QLatin1String(icon.name))
            return QIcon::fromTheme(QLatin1String(icon.themeIcon), QApplication::style()->standardIcon(icon.fallback));
    }
    return {};
}

void XRPreferencesModule::loadViewIfNeeded()
{
    if (m_viewLoaded)
        return;
    m_viewLoaded = true;
    viewDidLoad();
    paintcache::installBelow(this);
}

QSize XRPreferencesModule::paneSize() const
{
    if (layout())
        return layout()->sizeHint().expandedTo(minimumSize());
    return sizeHint().expandedTo(minimumSize());
}
