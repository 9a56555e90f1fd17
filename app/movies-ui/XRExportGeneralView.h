#pragma once

// The widgets of the General pages (Web and Devices, ProRes) and of their audio block.

#include "app/movies-ui/XRExporterView.h"
#include "app/movies-ui/export/XRExportGeneralViewController.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;

// Encoder, sample rate, bit rate and the separate-tracks switch.
class XRExportAudioSubview : public QWidget
{
    Q_OBJECT
public:
    XRExportAudioSubview(XRExportAudioSubviewController* controller, QWidget* parent = nullptr);
    void refresh();

private:
    XRExportAudioSubviewController* m_controller;
    QComboBox* m_encoderPopup = nullptr;
    QComboBox* m_sampleRatePopup = nullptr;
    QComboBox* m_bitRatePopup = nullptr;
    QLabel* m_bitRateLabel = nullptr;
    QCheckBox* m_separateTracks = nullptr;
};

class XRExportGeneralView : public XRExporterView
{
    Q_OBJECT
public:
    XRExportGeneralView(XRExportGeneralViewController* page, QWidget* parent = nullptr);

protected:
    void refresh(const QString& key) override;

private:
    void refreshAll();
    void showMaxDimensionsAlert();

    XRExportGeneralViewController* m_page;
    QCheckBox* m_advancedSwitch = nullptr;
    QLabel* m_topMostLabel = nullptr;
    QWidget* m_basicRows = nullptr;
    QWidget* m_advancedRows = nullptr;
    QLabel* m_basicCodecs = nullptr;
    QComboBox* m_fileTypePopup = nullptr;
    QComboBox* m_encoderPopup = nullptr;
    QDoubleSpinBox* m_frameRate = nullptr;
    QComboBox* m_sizePopup = nullptr;
    QComboBox* m_strategyPopup = nullptr;
    QStackedWidget* m_qualityTabs = nullptr;
    QSlider* m_qualitySlider = nullptr;
    QDoubleSpinBox* m_dataRate = nullptr;
    QSlider* m_qpSlider = nullptr;
    QLabel* m_qualityText = nullptr;
    QCheckBox* m_automaticKeyframes = nullptr;
    QDoubleSpinBox* m_keyframeRate = nullptr;
    QComboBox* m_keyframeUnit = nullptr;
    QCheckBox* m_reordering = nullptr;
    QCheckBox* m_optimize = nullptr;
    XRExportAudioSubview* m_audio = nullptr;
    QLabel* m_warning = nullptr;
    QPushButton* m_warningButton = nullptr;
    QLabel* m_summary = nullptr;
};
