#include "app/movies-ui/XRMovieOptionsViewController.h"

#include "app/movies-ui/XRMovieOptionsAreaViewController.h"
#include "app/movies-ui/XRMoviesUISupport.h"
#include "app/movies-ui/XRPresetsListEditor.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/options/XRPresets.h"
#include "appkit/WindowAdditions.h"
#include "platform/Assert.h"

#include <QCollator>
#include <QInputDialog>
#include <QMenu>
#include <QToolButton>

XRMovieOptionsViewController::XRMovieOptionsViewController(const QString& identifier, QWidget* parent)
    : QWidget(parent), m_identifier(identifier)
{
    setObjectName(identifier);
}

void XRMovieOptionsViewController::setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie)
{
    m_selectedMovie = movie;
}

void XRMovieOptionsViewController::optionsDidChange()
{
    if (m_area)
        m_area->optionsDidChange();
}

void XRMovieOptionsViewController::audibleOptionsDidChange()
{
    if (m_area)
        m_area->audibleOptionsDidChange();
}

QStringList XRMovieOptionsViewController::presetNamesOfType(const QString& type)
{
    MV_ASSERT(type == XRMouseOptionsPresetType || type == XRKeyboardOptionsPresetType ||
              type == XRCameraOptionsPresetType || type == XREmblemOptionsPresetType ||
              type == XRCapturedMovieOptionsPresetType);
    QStringList names = XRPresets::presetsOfType(type).keys();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return names;
}

void XRMovieOptionsViewController::setPresetOptions(const platform::CodingPtr&, const QString&, const QString&)
{
    MV_ASSERT(!"a pane with presets applies its own");
}

platform::CodingPtr XRMovieOptionsViewController::presetOptionsOfType(const QString&)
{
    MV_ASSERT(!"a pane with presets hands out its own");
    return nullptr;
}

QToolButton* XRMovieOptionsViewController::makePresetsButton(const QString& type)
{
    auto* button = new QToolButton(this);
    button->setObjectName(type + QStringLiteral("PresetPopup"));
    button->setText(QStringLiteral("Presets"));
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    // A menu is a window and takes no palette from the pane: it follows the pane's when it opens.
    connect(menu, &QMenu::aboutToShow, menu, [menu, button] { menu->setPalette(button->palette()); });
    button->setMenu(menu);
    loadPresetsOfType(button, type);
    return button;
}

void XRMovieOptionsViewController::loadPresetsOfType(QToolButton* button, const QString& type)
{
    QMenu* menu = button->menu();
    menu->clear();
    menu->addAction(QStringLiteral("Save as Preset…"), this, [this, button, type] { saveNewPreset(button, type); });
    menu->addAction(QStringLiteral("Edit Presets…"), this, [this, button, type] { editPresets(button, type); });
    menu->addSeparator();
    menu->addSeparator();
    menu->addAction(QStringLiteral("Presets"))->setEnabled(false);
    const QStringList names = presetNamesOfType(type);
    for (const QString& name : names)
        menu->addAction(QStringLiteral("    ") + name, this, [this, name, type] { selectPresetWithName(name, type); });
    if (names.isEmpty())
        menu->addAction(QStringLiteral("None"))->setEnabled(false);
}

void XRMovieOptionsViewController::selectPresetWithName(const QString& name, const QString& type)
{
    const platform::CodingPtr options = XRPresets::optionsFromPreset(name, type);
    QString chosen = name;
    if (chosen.isEmpty() || (chosen != XRCustomPresetName && chosen != XRDefaultPresetName &&
                             !presetNamesOfType(type).contains(chosen)))
        chosen = XRCustomPresetName;
    setPresetOptions(options, chosen, type);
}

void XRMovieOptionsViewController::saveNewPreset(QToolButton* button, const QString& type)
{
    appkit::mv_endTextEditing(window());
    auto* panel = new QInputDialog(window());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setObjectName(QStringLiteral("MVInputPanel"));
    panel->setLabelText(QStringLiteral("Choose a name for this preset:"));
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QInputDialog::finished, this, [this, panel, button, type](int code) {
        if (code != QDialog::Accepted)
            return;
        const QString name = panel->textValue();
        if (name.isEmpty()) {
            xrmovies::beep();
            return;
        }
        const platform::CodingPtr record = presetOptionsOfType(type);
        platform::Error error;
        // A preset that cannot be written is shown, and the recording's options stay as they are.
        if (!XRPresets::saveOptions(record, type, name, &error)) {
            xrmovies::beep();
            xrmovies::presentError(window(), error);
            return;
        }
        loadPresetsOfType(button, type);
        selectPresetWithName(name, type);
    });
    panel->open();
}

void XRMovieOptionsViewController::editPresets(QToolButton* button, const QString& type)
{
    auto* editor = new XRPresetsListEditor(QStringLiteral("Option Presets"), presetNamesOfType(type), window());
    editor->beginSheet([this, button, type](int code, const QStringList& deletes,
                                            const QList<XRPresetsListEditorModel::Rename>& renames) {
        if (code != 1)
            return;
        platform::Error error;
        if (!XRPresetsListEditorModel::apply(deletes, renames, type, &error))
            xrmovies::presentError(window(), error);
        loadPresetsOfType(button, type);
    });
}
