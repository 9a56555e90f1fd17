#include "app/shell/preferences/XRPrefsVisualizersViewController.h"

#include "app/shell/preferences/XRKeyboardVisualizerStyleOptionsViewController.h"

#include "app/compositing/visualizers/XRVisualizerStyle.h"
#include "app/compositing/visualizers/XRVisualizerStyleManager.h"
#include "appkit/TableAdditions.h"
#include "platform/Log.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace {

std::shared_ptr<XRVisualizerStyleOptions> storedOptions(const QString& type)
{
    const std::shared_ptr<XRVisualizerStyle> style =
        XRVisualizerStyleManager::shared().styleWithID(XRVisualizerStyleDefaultID, type);
    return style ? style->styleOptions() : nullptr;
}

void saveDefaultStyle(const QString& type, const std::shared_ptr<XRVisualizerStyleOptions>& options)
{
    XRVisualizerStyleManager::shared().saveStyle(
        std::make_shared<XRVisualizerStyle>(XRVisualizerStyleDefaultID, type, QStringLiteral("Default"), options->copy()));
}

}  // namespace

XRPrefsVisualizersViewController::XRPrefsVisualizersViewController(QWidget* parent) : XRPreferencesModule(parent)
{
    setObjectName(identifier());
}

QString XRPrefsVisualizersViewController::keyboardKindOfOptions(const std::shared_ptr<XRVisualizerStyleOptions>& options)
{
    if (std::dynamic_pointer_cast<XRKeyboardVisualizerKeysStyleOptions>(options)
        && options->visualizerID() == XRKeyboardVisualizerKeysID)
        return XRKeyboardVisualizerKeysID;
    if (std::dynamic_pointer_cast<XRKeyboardVisualizerClassicStyleOptions>(options)
        && options->visualizerID() == XRKeyboardVisualizerClassicID)
        return XRKeyboardVisualizerClassicID;
    return {};
}

void XRPrefsVisualizersViewController::viewDidLoad()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);

    const std::shared_ptr<XRVisualizerStyleOptions> mouse = storedOptions(XRVisualizerStyleMouseType);
    if (auto classic = std::dynamic_pointer_cast<XRMouseVisualizerClassicStyleOptions>(mouse)) {
        m_mouseStyleOptions = std::static_pointer_cast<XRMouseVisualizerClassicStyleOptions>(classic->copy());
    } else {
        MVLogString(kMVLogLevelWarning, QStringLiteral("The stored mouse visualizer style cannot be edited; showing the default options"));
        m_mouseStyleOptions = std::make_shared<XRMouseVisualizerClassicStyleOptions>();
    }

    auto* mouseBox = new QGroupBox(tr("Mouse"), this);
    auto* mouseForm = new QFormLayout(mouseBox);
    auto* clickDuration = new QDoubleSpinBox(mouseBox);
    clickDuration->setObjectName(QStringLiteral("mouseClickDuration"));
    clickDuration->setRange(0.1, 3.0);
    clickDuration->setSingleStep(0.1);
    clickDuration->setSuffix(tr(" s"));
    clickDuration->setValue(m_mouseStyleOptions->mouseClickDuration);
    connect(clickDuration, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        m_mouseStyleOptions->mouseClickDuration = seconds;
        mouseStyleOptionChanged();
    });
    mouseForm->addRow(tr("Show each click for:"), clickDuration);
    auto* shadow = new QCheckBox(tr("Shadow around clicks"), mouseBox);
    shadow->setObjectName(QStringLiteral("showMouseClickShadow"));
    shadow->setChecked(m_mouseStyleOptions->showMouseClickShadow);
    connect(shadow, &QCheckBox::toggled, this, [this](bool on) {
        m_mouseStyleOptions->showMouseClickShadow = on;
        mouseStyleOptionChanged();
    });
    mouseForm->addRow(QString(), shadow);
    auto* modifierSize = new QDoubleSpinBox(mouseBox);
    modifierSize->setObjectName(QStringLiteral("modifierTextSize"));
    modifierSize->setRange(8, 72);
    modifierSize->setDecimals(0);
    modifierSize->setValue(m_mouseStyleOptions->modifierTextSize);
    connect(modifierSize, &QDoubleSpinBox::valueChanged, this, [this](double size) {
        m_mouseStyleOptions->modifierTextSize = size;
        mouseStyleOptionChanged();
    });
    mouseForm->addRow(tr("Modifier key text size:"), modifierSize);
    layout->addWidget(mouseBox);

    auto* keyboardBox = new QGroupBox(tr("Keystrokes"), this);
    auto* keyboardLayout = new QVBoxLayout(keyboardBox);
    auto* kindForm = new QFormLayout;
    m_keyboardVisualizersPopup = new QComboBox(keyboardBox);
    m_keyboardVisualizersPopup->setObjectName(QStringLiteral("keyboardVisualizersPopup"));
    m_keyboardVisualizersPopup->addItem(tr("Keys"), XRKeyboardVisualizerKeysID);
    m_keyboardVisualizersPopup->addItem(tr("Classic"), XRKeyboardVisualizerClassicID);
    connect(m_keyboardVisualizersPopup, &QComboBox::activated, this, [this](int index) {
        keyboardVisualizerChanged(m_keyboardVisualizersPopup->itemData(index).toString());
    });
    kindForm->addRow(tr("Style:"), m_keyboardVisualizersPopup);
    keyboardLayout->addLayout(kindForm);
    m_keyboardOptionsView = new QWidget(keyboardBox);
    m_keyboardOptionsView->setObjectName(QStringLiteral("keyboardOptionsView"));
    m_keyboardOptionsView->setMinimumHeight(200);
    auto* container = new QVBoxLayout(m_keyboardOptionsView);
    container->setContentsMargins(0, 0, 0, 0);
    keyboardLayout->addWidget(m_keyboardOptionsView);
    layout->addWidget(keyboardBox);
    setMinimumWidth(520);
    loadKeyboardStyleOptionsForSelectedVisualizer();
}

void XRPrefsVisualizersViewController::mouseStyleOptionChanged()
{
    saveDefaultStyle(XRVisualizerStyleMouseType, m_mouseStyleOptions);
}

void XRPrefsVisualizersViewController::keyboardVisualizerChanged(const QString& kind)
{
    std::shared_ptr<XRVisualizerStyleOptions> options;
    if (kind == XRKeyboardVisualizerClassicID) {
        options = std::make_shared<XRKeyboardVisualizerClassicStyleOptions>();
    } else if (kind == XRKeyboardVisualizerKeysID) {
        options = std::make_shared<XRKeyboardVisualizerKeysStyleOptions>();
    } else {
        MVLogString(kMVLogLevelWarning, QStringLiteral("Unknown keystroke visualizer kind \"%1\"").arg(kind));
        return;
    }
    saveDefaultStyle(XRVisualizerStyleKeyboardType, options);
    loadKeyboardStyleOptionsForSelectedVisualizer();
}

void XRPrefsVisualizersViewController::loadKeyboardStyleOptionsForSelectedVisualizer()
{
    delete m_subPane;
    std::shared_ptr<XRVisualizerStyleOptions> options = storedOptions(XRVisualizerStyleKeyboardType);
    QString kind = keyboardKindOfOptions(options);
    if (kind.isEmpty()) {
        MVLogString(kMVLogLevelWarning,
                    QStringLiteral("The stored keystroke visualizer style (kind \"%1\") cannot be edited; showing the "
                                   "default options")
                        .arg(options ? options->visualizerID() : QStringLiteral("none")));
        options = std::make_shared<XRKeyboardVisualizerKeysStyleOptions>();
        kind = XRKeyboardVisualizerKeysID;
    }
    if (kind == XRKeyboardVisualizerKeysID)
        m_subPane = new XRKeyboardVisualizerKeysStyleOptionsViewController(options, m_keyboardOptionsView);
    else
        m_subPane = new XRKeyboardVisualizerStyleOptionsViewController(options, m_keyboardOptionsView);
    // At the top of the container.
    static_cast<QVBoxLayout*>(m_keyboardOptionsView->layout())->insertWidget(0, m_subPane, 0, Qt::AlignTop);
    m_subPane->show();
    appkit::selectItemWithRepresentedObject(m_keyboardVisualizersPopup, kind);
}
