#pragma once

// The widgets of the pages other than the General ones: YouTube and Vimeo, WebM, GIF, audio only, camera only
// and pass-through.

#include "app/movies-ui/XRExporterView.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSlider;
class QVBoxLayout;
class XRExportAudioOnlyViewController;
class XRExportCopiedMediaViewController;
class XRExportGIFViewController;
class XRExportServiceViewController;
class XRExportWebMViewController;

// What the views below share: the page's descriptions on top, then rows, then the summary.
class XRExportFormView : public XRExporterView
{
    Q_OBJECT
public:
    XRExportFormView(XRExporterViewController* page, QWidget* parent);

protected:
    void refresh(const QString& key) override;
    virtual void refreshAll() = 0;
    // Adds the form and the summary; called once the rows are made.
    void finish(QWidget* rows);
    QLabel* summary() const { return m_summary; }

private:
    QVBoxLayout* m_column = nullptr;
    QLabel* m_summary = nullptr;
    bool m_refreshing = false;
};

class XRExportServiceView : public XRExportFormView
{
    Q_OBJECT
public:
    XRExportServiceView(XRExportServiceViewController* page, QWidget* parent = nullptr);

protected:
    void refreshAll() override;

private:
    XRExportServiceViewController* m_page;
    QComboBox* m_sizePopup = nullptr;
    QComboBox* m_frameRatePopup = nullptr;
    QComboBox* m_optionPopup = nullptr;
    QCheckBox* m_smallerUpload = nullptr;
    QLabel* m_warning = nullptr;
};

class XRExportWebMView : public XRExportFormView
{
    Q_OBJECT
public:
    XRExportWebMView(XRExportWebMViewController* page, QWidget* parent = nullptr);

protected:
    void refreshAll() override;

private:
    XRExportWebMViewController* m_page;
    QComboBox* m_encoderPopup = nullptr;
    QDoubleSpinBox* m_frameRate = nullptr;
    QComboBox* m_sizePopup = nullptr;
    QCheckBox* m_useDataRate = nullptr;
    QSlider* m_quality = nullptr;
    QDoubleSpinBox* m_dataRate = nullptr;
    QLabel* m_qualityText = nullptr;
    QCheckBox* m_automaticKeyframes = nullptr;
    QDoubleSpinBox* m_keyframeRate = nullptr;
    QComboBox* m_keyframeUnit = nullptr;
    QCheckBox* m_speed = nullptr;
    QComboBox* m_sampleRatePopup = nullptr;
    QComboBox* m_bitRatePopup = nullptr;
    QCheckBox* m_separateTracks = nullptr;
    QLabel* m_warning = nullptr;
};

class XRExportGIFView : public XRExportFormView
{
    Q_OBJECT
public:
    XRExportGIFView(XRExportGIFViewController* page, QWidget* parent = nullptr);

protected:
    void refreshAll() override;

private:
    XRExportGIFViewController* m_page;
    QDoubleSpinBox* m_frameRate = nullptr;
    QComboBox* m_sizePopup = nullptr;
    QComboBox* m_colorPopup = nullptr;
    QSlider* m_dithering = nullptr;
    QCheckBox* m_looping = nullptr;
    QDoubleSpinBox* m_lastFrame = nullptr;
};

class XRExportAudioOnlyView : public XRExportFormView
{
    Q_OBJECT
public:
    XRExportAudioOnlyView(XRExportAudioOnlyViewController* page, QWidget* parent = nullptr);

protected:
    void refreshAll() override;

private:
    XRExportAudioOnlyViewController* m_page;
    QComboBox* m_fileTypePopup = nullptr;
    QComboBox* m_encoderPopup = nullptr;
    QComboBox* m_sampleRatePopup = nullptr;
    QLabel* m_bitRateLabel = nullptr;
    QComboBox* m_bitRatePopup = nullptr;
    QLabel* m_bitDepthLabel = nullptr;
    QComboBox* m_bitDepthPopup = nullptr;
    QCheckBox* m_separateTracks = nullptr;
};

class XRExportCopiedMediaView : public XRExportFormView
{
    Q_OBJECT
public:
    XRExportCopiedMediaView(XRExportCopiedMediaViewController* page, QWidget* parent = nullptr);

protected:
    void refreshAll() override;

private:
    XRExportCopiedMediaViewController* m_page;
    QComboBox* m_fileTypePopup = nullptr;
    QCheckBox* m_systemAudio = nullptr;
    QCheckBox* m_microphone = nullptr;
};
