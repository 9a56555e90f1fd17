#include "app/shell/preferences/XRPrefsGeneralViewController.h"

#include "app/shell/defaults/XRConsents.h"
#include "app/shell/preferences/MVAppRelaunch.h"
#include "app/shell/preferences/MVShortcutPickerView.h"
#include "app/shell/preferences/XRPreferencesStrings.h"
#include "app/shell/preferences/XRPrefsWindowController.h"

#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>
#include <unistd.h>

namespace {

const QString kShowInDockKey = QStringLiteral("showInDock");
const QString kShowStatusItemKey = QStringLiteral("showStatusItem");
const QString kAllowTranslucentAppearanceKey = QStringLiteral("allowTranslucentAppearance");
const QString kActivationShortcutKey = QStringLiteral("activationShortcut");
const QString kErrorReportsCheckboxKey = XRErrorReportConsentKey;

XRPrefsGeneralViewController::Hooks g_hooks;

platform::UserDefaultsStore& defaults()
{
    return platform::UserDefaultsStore::standard();
}

}  // namespace

void XRPrefsGeneralViewController::setHooks(Hooks hooks)
{
    g_hooks = std::move(hooks);
}

const std::array<XRPrefsGeneralViewController::Picker, 5>& XRPrefsGeneralViewController::pickers()
{
    static const std::array<Picker, 5> kPickers{{
        {"activationShortcut", "Activation", "Show Tessaro, start or stop a recording:"},
        {"pauseResumeShortcut", "PauseResume", "Pause or resume a recording:"},
        {"changeCameraModeShortcut", "Toggle Camera Mode", "Change the camera mode:"},
        {"enterScreenMarkupShortcut", "Enter Screen Markup Mode", "Start drawing on the screen:"},
        {"exitScreenMarkupShortcut", "Exit Screen Markup Mode", "Stop drawing on the screen:"},
    }};
    return kPickers;
}

XRPrefsGeneralViewController::XRPrefsGeneralViewController(QWidget* parent) : XRPreferencesModule(parent)
{
    setObjectName(identifier());
}

XRPrefsGeneralViewController::~XRPrefsGeneralViewController()
{
    for (const platform::ObserverToken& token : m_observations)
        defaults().removeObserver(token);
}

MVShortcutPickerView* XRPrefsGeneralViewController::pickerForKey(const QString& defaultsKey) const
{
    for (MVShortcutPickerView* picker : m_pickers) {
        if (picker->objectName() == defaultsKey)
            return picker;
    }
    return nullptr;
}

QCheckBox* XRPrefsGeneralViewController::checkboxForKey(const QString& defaultsKey) const
{
    for (QCheckBox* box : m_checkboxes) {
        if (box->objectName() == defaultsKey)
            return box;
    }
    return nullptr;
}

void XRPrefsGeneralViewController::viewDidLoad()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);

    auto boolBox = [this, layout](const QString& key, const QString& text) {
        auto* box = new QCheckBox(text, this);
        box->setObjectName(key);
        box->setChecked(defaults().boolForKey(key));
        m_checkboxes.append(box);
        layout->addWidget(box);
        return box;
    };
    QCheckBox* dock = boolBox(kShowInDockKey, tr("Show Tessaro in the taskbar"));
    connect(dock, &QCheckBox::clicked, this, [this](bool on) {
        defaults().setValue(kShowInDockKey, on);
        showTessaroInDock();
    });
    QCheckBox* statusItem = boolBox(kShowStatusItemKey, tr("Show Tessaro's icon in the panel"));
    connect(statusItem, &QCheckBox::clicked, this, [](bool on) { defaults().setValue(kShowStatusItemKey, on); });
    QCheckBox* translucency = boolBox(kAllowTranslucentAppearanceKey, tr("Allow translucent windows"));
    connect(translucency, &QCheckBox::clicked, this, [this](bool on) {
        defaults().setValue(kAllowTranslucentAppearanceKey, on);
        allowTranslucencyChanged();
    });

    layout->addSpacing(10);
    auto* shortcuts = new QFormLayout;
    shortcuts->setLabelAlignment(Qt::AlignRight);
    shortcuts->setHorizontalSpacing(10);
    for (const Picker& entry : pickers()) {
        auto* picker = new MVShortcutPickerView(this);
        const QString key = QLatin1String(entry.defaultsKey);
        picker->setObjectName(key);
        // Global hot keys take their key from every other application, so a plain letter is refused.
        picker->setIsStrict(true);
        picker->setShortcut(MVShortcut::shortcutFromDictionary(defaults().valueForKey(key).toMap()));
        picker->setMinimumWidth(180);
        connect(picker, &MVShortcutPickerView::shortcutChanged, this, &XRPrefsGeneralViewController::shortcutChanged);
        m_pickers.append(picker);
        shortcuts->addRow(tr(entry.label), picker);
    }
    layout->addLayout(shortcuts);

    layout->addSpacing(10);
    auto* consentsLabel = new QLabel(tr("Allowed once and for all:"), this);
    layout->addWidget(consentsLabel);
    QCheckBox* links = boolBox(XRLinkCommandsAlwaysAllowedKey, tr("Links from other programs may start recordings and exports"));
    connect(links, &QCheckBox::clicked, this, [](bool on) { consents::setLinkCommandsAlwaysAllowed(on); });
    auto* reports = new QCheckBox(tr("Send error reports"), this);
    reports->setObjectName(kErrorReportsCheckboxKey);
    m_checkboxes.append(reports);
    layout->addWidget(reports);
    connect(reports, &QCheckBox::clicked, this, [](bool on) {
        consents::setErrorReportConsent(on ? XRErrorReportConsent::Allowed : XRErrorReportConsent::Declined);
    });
    updateConsents();

    layout->addSpacing(10);
    auto* update = new QPushButton(tr("Check for Updates\u2026"), this);
    update->setObjectName(QStringLiteral("checkForUpdateButton"));
    connect(update, &QPushButton::clicked, this, [] {
        if (g_hooks.checkForUpdate)
            g_hooks.checkForUpdate();
    });
    auto* updateRow = new QHBoxLayout;
    updateRow->addStretch();
    updateRow->addWidget(update);
    layout->addLayout(updateRow);
    layout->addStretch();
    setMinimumWidth(560);

    // Every control follows its default, whoever changes it.
    for (const QString& key : {kShowInDockKey, kShowStatusItemKey, kAllowTranslucentAppearanceKey,
                               XRLinkCommandsAlwaysAllowedKey, kErrorReportsCheckboxKey}) {
        QPointer<XRPrefsGeneralViewController> self(this);
        m_observations.push_back(defaults().addObserverForKey(key, [self, key](const QString&, const QVariant&) {
            QMetaObject::invokeMethod(qApp, [self, key] {
                if (!self)
                    return;
                if (key == XRLinkCommandsAlwaysAllowedKey || key == XRErrorReportConsentKey) {
                    self->updateConsents();
                    return;
                }
                if (QCheckBox* box = self->checkboxForKey(key))
                    box->setChecked(defaults().boolForKey(key));
                if (key == kShowInDockKey || key == kShowStatusItemKey)
                    self->visibilityChanged();
            }, Qt::QueuedConnection);
        }));
    }
}

void XRPrefsGeneralViewController::updateConsents()
{
    if (QCheckBox* links = checkboxForKey(XRLinkCommandsAlwaysAllowedKey))
        links->setChecked(consents::linkCommandsAlwaysAllowed());
    if (QCheckBox* reports = checkboxForKey(kErrorReportsCheckboxKey))
        reports->setChecked(consents::errorReportConsent() == XRErrorReportConsent::Allowed);
}

void XRPrefsGeneralViewController::shortcutChanged(MVShortcutPickerView* picker)
{
    for (const Picker& entry : pickers()) {
        if (picker->objectName() != QLatin1String(entry.defaultsKey))
            continue;
        QVariantMap dictionary;
        if (const std::shared_ptr<MVShortcut> shortcut = picker->shortcut()) {
            shortcut->setName(QLatin1String(entry.shortcutName));
            dictionary = shortcut->dictionary();
        }
        defaults().setValue(picker->objectName(), dictionary);
        if (g_hooks.setupHotKeys)
            g_hooks.setupHotKeys();
        return;
    }
}

QString XRPrefsGeneralViewController::hiddenApplicationMessage(const QVariantMap& activationShortcut)
{
    QString shortcutText;
    if (const std::shared_ptr<MVShortcut> shortcut = MVShortcut::shortcutFromDictionary(activationShortcut)) {
        if (const QString display = shortcut->desktopDisplayString(); !display.isEmpty())
            shortcutText = QStringLiteral(" (%1)").arg(display);
    }
    QString message = preferencesString(QStringLiteral("XRNotInDockOrMenubarMessage"));
    return message.replace(QLatin1String("%@"), shortcutText);
}

void XRPrefsGeneralViewController::visibilityChanged()
{
    if (defaults().boolForKey(kShowInDockKey) || defaults().boolForKey(kShowStatusItemKey))
        return;
    const QString title = preferencesString(QStringLiteral("XRNotInDockOrMenubarTitle"));
    const QString message = hiddenApplicationMessage(defaults().valueForKey(kActivationShortcutKey).toMap());
    if (g_hooks.runWarning) {
        g_hooks.runWarning(title, message);
        return;
    }
    QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::Ok, window());
    box.exec();
}

void XRPrefsGeneralViewController::showTessaroInDock()
{
    const bool regular = defaults().boolForKey(kShowInDockKey);
    const bool changed = g_hooks.changeActivationPolicy ? g_hooks.changeActivationPolicy(regular) : true;
    if (regular) {
        QTimer::singleShot(0, qApp, [] {
            if (g_hooks.hideApplication)
                g_hooks.hideApplication();
        });
    } else if (!changed) {
        auto relaunchNow = [] {
            platform::Error error;
            if (!relaunch::startRelauncher(::getpid(), QCoreApplication::applicationFilePath(), &error)) {
                MVLogString(kMVLogLevelError, QStringLiteral("Could not start the relauncher: %1").arg(error.description()));
                return;
            }
            if (g_hooks.terminate)
                g_hooks.terminate();
            else
                QCoreApplication::quit();
        };
        const QString title = preferencesString(QStringLiteral("XRConfirmRelaunchForDockTileTitle"));
        const QString message = preferencesString(QStringLiteral("XRConfirmRelaunchForDockTileMessage"));
        if (g_hooks.askToRelaunch) {
            g_hooks.askToRelaunch(title, message, [relaunchNow](bool now) {
                if (now)
                    relaunchNow();
            });
        } else {
            auto* sheet = new QMessageBox(QMessageBox::Question, title, message, QMessageBox::NoButton, window());
            QPushButton* now = sheet->addButton(preferencesString(QStringLiteral("XRRelaunchNow")), QMessageBox::AcceptRole);
            sheet->addButton(preferencesString(QStringLiteral("XRRelaunchLater")), QMessageBox::RejectRole);
            sheet->setWindowModality(Qt::WindowModal);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            connect(sheet, &QMessageBox::finished, sheet, [sheet, now, relaunchNow] {
                if (sheet->clickedButton() == now)
                    relaunchNow();
            });
            sheet->open();
        }
    }
    QTimer::singleShot(100, qApp, [] {
        if (g_hooks.activateApplication)
            g_hooks.activateApplication();
    });
}

void XRPrefsGeneralViewController::allowTranslucencyChanged()
{
    platform::NotificationCenter::defaultCenter().post(NSApplicationEffectiveAppearanceDidChangeNotificationName);
}
