#include "app/shell/preferences/XRPreferencesModule.h"

#include "app/shell/preferences/XRPaintCache.h"

#include <QApplication>
#include <QLayout>
#include <QStyle>

namespace {

// Themes draw many pictures only at 16, 24 and 48 pixels, so at the toolbar's 32 some would show at 24 beside
// others at 32: every picture is drawn from its largest one at each size.
QIcon everySizeFromTheLargest(const QIcon& themed)
{
    QSize largest;
    for (const QSize& size : themed.availableSizes())
        if (size.width() > largest.width())
            largest = size;
    if (largest.isEmpty())
        return themed;
    const QPixmap source = themed.pixmap(largest);
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64})
        icon.addPixmap(source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return icon;
}

}  // namespace

QIcon XRPreferencesModule::image() const
{
    // Our pane icons come from the desktop's icon theme. A desktop that names none (a bare window manager) gets
    // GTK's own fallback theme, whose pictures come at every size; the style's few pictures, some only 16 pixels
    // high beside others of 32, are the last resort.
    [[maybe_unused]] static const bool fallbackChosen = [] {
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(QStringLiteral("hicolor"));
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    static const struct { const char* name; const char* themeIcon; QStyle::StandardPixmap fallback; } kIcons[] = {
        {"Prefs_General", "preferences-system", QStyle::SP_ComputerIcon},
        {"Prefs_Recording", "media-record", QStyle::SP_DialogSaveButton},
        {"Prefs_Quality", "video-display", QStyle::SP_DesktopIcon},
        {"Prefs_Visualizers", "input-keyboard", QStyle::SP_FileDialogContentsView},
        {"Prefs_Audio", "audio-card", QStyle::SP_MediaVolume},
        {"Prefs_Remote", "phone", QStyle::SP_DriveNetIcon},
    };
    for (const auto& icon : kIcons) {
        if (imageName() == QLatin1String(icon.name))
            return everySizeFromTheLargest(QIcon::fromTheme(QLatin1String(icon.themeIcon),
                                                            QApplication::style()->standardIcon(icon.fallback)));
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
