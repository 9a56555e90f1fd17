#pragma once

// The Quality pane: how screen recordings are compressed, from "videoRecordingCompression": the quality slider
// for the frame compressor, or a note about the automatic, ProRes or hardware encoder.

#include "app/shell/preferences/XRPreferencesModule.h"

#include "platform/NotificationCenter.h"

#include <optional>

class QComboBox;
class QLabel;
class QSlider;

class XRPrefsQualityViewController : public XRPreferencesModule
{
    Q_OBJECT

public:
    explicit XRPrefsQualityViewController(QWidget* parent = nullptr);
    ~XRPrefsQualityViewController() override;

    QString identifier() const override { return QStringLiteral("QualityPreferencesModule"); }
    QString title() const override { return tr("Quality"); }
    QString imageName() const override { return QStringLiteral("Prefs_Quality"); }

    // Which of the four views a stored encoder value shows (0 counts as 2); nothing for values that change
    // nothing on screen.
    enum class EncoderView { Quality, Automatic, ProRes, HardwareAcceleration };
    static std::optional<EncoderView> viewForEncoder(qint64 value);
    static QString proResLabelText(bool hardwareProRes);

    QWidget* encoderView(EncoderView view) const;
    QComboBox* videoEncoderPopup() const { return m_videoEncoderPopup; }
    // The popup's action.
    void changeVideoEncoder(int tag);

protected:
    void viewDidLoad() override;

private:
    void changedVideoEncoder();

    QWidget* m_videoEncoderChoiceView = nullptr;
    QComboBox* m_videoEncoderPopup = nullptr;
    QWidget* m_qualityView = nullptr;
    QWidget* m_qualityLabelView = nullptr;
    QWidget* m_autoLabelView = nullptr;
    QWidget* m_hwAccelLabelView = nullptr;
    QWidget* m_proResLabelView = nullptr;
    QLabel* m_proResLabel = nullptr;
    QSlider* m_qualitySlider = nullptr;
    platform::ObserverToken m_observation;
};
