#pragma once

// The Visualizers pane: the default styles of the mouse visualizer and of the keystroke visualizer, whose kind
// ("Keys" or "Classic") has an options sub-pane of its own. Every edit is saved at once as the style "default" of
// its type; the style store announces it.
//
// A stored style the pane cannot edit (options of another class, an unknown keystroke kind) is outside input:
// it is logged and replaced by fresh default options on screen, and stored only once the user edits them.

#include "app/shell/preferences/XRKeyboardVisualizerStyleOptionsViewController.h"
#include "app/shell/preferences/XRPreferencesModule.h"

#include "app/compositing/visualizers/XRVisualizerStyleOptions.h"

#include <QPointer>

#include <memory>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;

class XRPrefsVisualizersViewController : public XRPreferencesModule
{
    Q_OBJECT

public:
    explicit XRPrefsVisualizersViewController(QWidget* parent = nullptr);

    QString identifier() const override { return QStringLiteral("VisualizersPreferencesModule"); }
    QString title() const override { return tr("Visualizers"); }
    QString imageName() const override { return QStringLiteral("Prefs_Visualizers"); }

    // Which sub-pane edits the stored keyboard options: "keys", "classic", or nothing for options no sub-pane
    // can edit.
    static QString keyboardKindOfOptions(const std::shared_ptr<XRVisualizerStyleOptions>& options);

    std::shared_ptr<XRMouseVisualizerClassicStyleOptions> mouseStyleOptions() const { return m_mouseStyleOptions; }
    void mouseStyleOptionChanged();
    // The popup's action: fresh options of the chosen kind are stored, then shown.
    void keyboardVisualizerChanged(const QString& kind);
    void loadKeyboardStyleOptionsForSelectedVisualizer();

    QComboBox* keyboardVisualizersPopup() const { return m_keyboardVisualizersPopup; }
    QWidget* keyboardOptionsView() const { return m_keyboardOptionsView; }
    XRKeyboardVisualizerStyleOptionsViewController* keyboardStyleOptionsViewController() const { return m_subPane; }

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<XRMouseVisualizerClassicStyleOptions> m_mouseStyleOptions;
    QComboBox* m_keyboardVisualizersPopup = nullptr;
    QWidget* m_keyboardOptionsView = nullptr;
    QPointer<XRKeyboardVisualizerStyleOptionsViewController> m_subPane;
};
