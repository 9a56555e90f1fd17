#pragma once

// The General pane: the taskbar entry and the panel icon, the five global shortcuts, window translucency, the
// update check, and the consents the user gave once and for all (links that start recordings, error reports),
// shown so they can be taken back.

#include "app/shell/preferences/XRPreferencesModule.h"

#include "app/shell/window/XRWindowController.h"
#include "platform/NotificationCenter.h"

#include <functional>

class MVShortcutPickerView;
class QCheckBox;

class XRPrefsGeneralViewController : public XRPreferencesModule
{
    Q_OBJECT

public:
    // What the pane asks of the application. Empty members do nothing (the activation change succeeds).
    struct Hooks {
        // true: a regular application with a taskbar entry; false: an accessory without. False when the change
        // failed.
        std::function<bool(bool regular)> changeActivationPolicy;
        std::function<void()> hideApplication;
        std::function<void()> activateApplication;
        std::function<void()> setupHotKeys;
        std::function<void()> checkForUpdate;
        std::function<void()> terminate;
        // A modal warning; returns when dismissed.
        std::function<void(const QString& title, const QString& message)> runWarning;
        // The relaunch question as a sheet; `answer` gets true for "relaunch now".
        std::function<void(const QString& title, const QString& message, std::function<void(bool now)> answer)>
            askToRelaunch;
    };
    static void setHooks(Hooks hooks);

    struct Picker {
        const char* defaultsKey;
        const char* shortcutName;
        const char* label;
    };
    // In the pane's order.
    static const std::array<Picker, 5>& pickers();

    explicit XRPrefsGeneralViewController(QWidget* parent = nullptr);
    ~XRPrefsGeneralViewController() override;

    QString identifier() const override { return QStringLiteral("GeneralPreferencesModule"); }
    QString title() const override { return tr("General"); }
    QString imageName() const override { return QStringLiteral("Prefs_General"); }

    MVShortcutPickerView* pickerForKey(const QString& defaultsKey) const;
    QCheckBox* checkboxForKey(const QString& defaultsKey) const;

    // The informative text of the warning shown when neither the taskbar entry nor the panel icon is left.
    static QString hiddenApplicationMessage(const QVariantMap& activationShortcut);

    void showTessaroInDock();
    void allowTranslucencyChanged();

protected:
    void viewDidLoad() override;

private:
    void shortcutChanged(MVShortcutPickerView* picker);
    void visibilityChanged();
    void updateConsents();

    QList<QCheckBox*> m_checkboxes;
    QList<MVShortcutPickerView*> m_pickers;
    std::vector<platform::ObserverToken> m_observations;
};
