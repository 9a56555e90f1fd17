#pragma once

#include "platform/Coding.h"

#include <QWidget>

#include <memory>

class QToolButton;
class XRCapturedMovie;
class XRMovieOptionsAreaViewController;

// The base of every option pane: it keeps the selected recording and reports each change it makes to the
// options area above it, which tells the movies view (re-render and save). Panes with presets get the presets
// pull-down (save, edit, choose) of their type.
class XRMovieOptionsViewController : public QWidget
{
    Q_OBJECT
public:
    explicit XRMovieOptionsViewController(const QString& identifier, QWidget* parent = nullptr);

    QString identifier() const { return m_identifier; }
    virtual void setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie);
    const std::shared_ptr<XRCapturedMovie>& selectedMovie() const { return m_selectedMovie; }
    virtual void loadUserSelectedDefaults() {}
    // A pane being hidden (another segment chosen).
    virtual void paneWillDisappear() {}

    // Sorted case-insensitively in the user's locale.
    static QStringList presetNamesOfType(const QString& type);

    void setArea(XRMovieOptionsAreaViewController* area) { m_area = area; }

protected:
    void optionsDidChange();
    void audibleOptionsDidChange();

    // Presets: the pane applies and hands out its record of the type.
    virtual void setPresetOptions(const platform::CodingPtr& options, const QString& name, const QString& type);
    virtual platform::CodingPtr presetOptionsOfType(const QString& type);
    void loadPresetsOfType(QToolButton* button, const QString& type);
    void selectPresetWithName(const QString& name, const QString& type);
    void saveNewPreset(QToolButton* button, const QString& type);
    void editPresets(QToolButton* button, const QString& type);
    QToolButton* makePresetsButton(const QString& type);

    std::shared_ptr<XRCapturedMovie> m_selectedMovie;

private:
    QString m_identifier;
    XRMovieOptionsAreaViewController* m_area = nullptr;
};
