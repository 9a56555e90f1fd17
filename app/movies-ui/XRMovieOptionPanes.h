#pragma once

// The small option panes of the movies window's sidebar, one group of the selected recording's options each:
// mouse and keyboard visualizers, camera, emblem, brightness, audio, trimming and time lapse, and the
// recording's information. The crop pane has a file of its own.

#include "app/movies-ui/XRMovieOptionsViewController.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

class XRMouseKeyboardOptionsViewController : public XRMovieOptionsViewController
{
    Q_OBJECT
public:
    explicit XRMouseKeyboardOptionsViewController(QWidget* parent = nullptr);
    void setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie) override;
    void updatePopups();
    QToolButton* mousePopup() const { return m_mousePopup; }
    QToolButton* keyboardPopup() const { return m_keyboardPopup; }
    QLabel* keyboardLabel() const { return m_keyboardLabel; }
    // The popover panes, made on first use.
    QWidget* showMousePopover();
    QWidget* showKeyboardPopover();

private:
    QWidget* makePopover(bool mouse);
    QToolButton* m_mousePopup;
    QToolButton* m_keyboardPopup;
    QLabel* m_keyboardLabel;
};

class XRCameraOptionsViewController : public XRMovieOptionsViewController
{
    Q_OBJECT
public:
    explicit XRCameraOptionsViewController(QWidget* parent = nullptr);
    void setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie) override;
    QCheckBox* showCameraCheckbox() const { return m_show; }
    QSlider* sizeSlider() const { return m_size; }

protected:
    void setPresetOptions(const platform::CodingPtr& options, const QString& name, const QString& type) override;
    platform::CodingPtr presetOptionsOfType(const QString& type) override;

private:
    void changed();
    void refresh();
    QToolButton* m_presets;
    QCheckBox* m_show;
    QComboBox* m_position;
    QSlider* m_size;
};

class XREmblemOptionsViewController : public XRMovieOptionsViewController
{
    Q_OBJECT
public:
    explicit XREmblemOptionsViewController(QWidget* parent = nullptr);
    void setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie) override;
    // Sets the image (none removes it) on the recording's emblem options and reports the change.
    void setEmblemImage(const QImage& image);
    QPushButton* removeButton() const { return m_remove; }

protected:
    void setPresetOptions(const platform::CodingPtr& options, const QString& name, const QString& type) override;
    platform::CodingPtr presetOptionsOfType(const QString& type) override;

private:
    void refresh();
    QToolButton* m_presets;
    QLabel* m_preview;
    QPushButton* m_choose;
    QPushButton* m_remove;
};

class XRBrightnessOptionsViewController : public XRMovieOptionsViewController
{
    Q_OBJECT
public:
    explicit XRBrightnessOptionsViewController(QWidget* parent = nullptr);
    void setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie) override;
    void brightnessSliderChanged(int value);
    void setGamma(double gamma);
    void updateBrightnessUI();
    QSlider* brightnessSlider() const { return m_slider; }
    QLabel* brightnessTextField() const { return m_text; }

private:
    QSlider* m_slider;
    QLabel* m_text;
};

class XRAudioOptionsViewController : public XRMovieOptionsViewController
{
    Q_OBJECT
public:
    explicit XRAudioOptionsViewController(QWidget* parent = nullptr);
    void setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie) override;
    QSlider* systemBalanceSlider() const { return m_systemVolume; }
    QSlider* microphoneBalanceSlider() const { return m_microphoneVolume; }

private:
    void updateBalanceUI();
    void updateDelayUI();
    QSlider* m_systemVolume;
    QLabel* m_systemVolumeText;
    QSlider* m_microphoneVolume;
    QLabel* m_microphoneVolumeText;
    QDoubleSpinBox* m_systemDelay;
    QDoubleSpinBox* m_microphoneDelay;
};

class XRTimeOptionsViewController : public XRMovieOptionsViewController
{
    Q_OBJECT
public:
    explicit XRTimeOptionsViewController(QWidget* parent = nullptr);
    void setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie) override;
    void resetTimeScaleInterface();
    QPushButton* trimmingButton() const { return m_trimming; }
    QComboBox* timeScaleOptionPopup() const { return m_option; }
    QDoubleSpinBox* timeScaleValueField() const { return m_value; }
    QLabel* timeScaleStatusField() const { return m_status; }

signals:
    void changeTrimmingRequested();

private:
    void timeOptionsChanged();
    QPushButton* m_trimming;
    QComboBox* m_option;
    QDoubleSpinBox* m_value;
    QLabel* m_status;
};

class XRInfoOptionsViewController : public XRMovieOptionsViewController
{
    Q_OBJECT
public:
    explicit XRInfoOptionsViewController(QWidget* parent = nullptr);
    void setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie) override;
    QLabel* field(const char* name) const;

private:
    QLabel* addField(const char* name, const QString& title);
};
