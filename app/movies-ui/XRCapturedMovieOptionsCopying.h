#pragma once

#include <QDialog>

#include <atomic>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class XRCapturedMovieOptions;
class XRCapturedMovieOptionsPreset;

// Which groups of a recording's options take part in a copy or a preset, and the copied options themselves.
// Every group starts on but cropping.
class XRCapturedMovieOptionsCopying
{
public:
    std::shared_ptr<XRCapturedMovieOptions> options;
    bool copyMouse = true;
    bool copyKeyboard = true;
    bool copyEmblem = true;
    bool copyCamera = true;
    bool copyBrightness = true;
    bool copyAudioBalance = true;
    bool copyTimelapse = true;
    bool copyCropping = false;

    // Copies the chosen groups from `options` onto the target: the audio balance is the two volumes (the delays
    // stay), the time lapse the scale option and value.
    void applyTo(XRCapturedMovieOptions& target) const;
    // A movie-settings preset holding the chosen groups of `source`.
    std::shared_ptr<XRCapturedMovieOptionsPreset> presetFrom(const XRCapturedMovieOptions& source) const;
};

// The two sheets that choose the groups: "Copy settings from …" before the list copies a recording's settings,
// and the preset-saving sheet that also asks the preset's name. Both end with 1 for OK and 0 for Cancel.
class XRCapturedMovieOptionsCopyingPanel : public QDialog
{
    Q_OBJECT
public:
    enum class Kind { Copying, PresetSaving };
    XRCapturedMovieOptionsCopyingPanel(Kind kind, QWidget* parent = nullptr);

    void setMovieName(const QString& name);
    // The name typed (preset saving), taken at OK.
    QString presetName() const { return m_presetName; }
    const std::shared_ptr<XRCapturedMovieOptionsCopying>& copying() const { return m_copying; }
    QLineEdit* titleField() const { return m_nameField; }
    QCheckBox* checkBox(const char* flag) const;

private:
    Kind m_kind;
    QLabel* m_title;
    QLineEdit* m_nameField = nullptr;
    QString m_presetName;
    std::shared_ptr<XRCapturedMovieOptionsCopying> m_copying = std::make_shared<XRCapturedMovieOptionsCopying>();
};

// Applies a movie-settings preset's groups to a recording's options.
void XRApplyMovieOptionsPreset(const XRCapturedMovieOptionsPreset& preset, XRCapturedMovieOptions& options);
