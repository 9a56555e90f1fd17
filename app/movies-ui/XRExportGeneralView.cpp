#include "app/movies-ui/XRExportGeneralView.h"

#include "app/movies-ui/XRExportPageViewKit.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace XRExportPageViewKit;

XRExportAudioSubview::XRExportAudioSubview(XRExportAudioSubviewController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    auto* form = formLayout();
    form->setContentsMargins(0, 0, 0, 0);
    QList<QPair<QString, QVariant>> encoders;
    for (unsigned encoder : controller->offeredAudioEncoders())
        encoders.append({XRExportAudioChoices::audioEncoderTitle(encoder), encoder});
    m_encoderPopup = popup(encoders, this, [this](const QVariant& v) { m_controller->setAudioEncoder(v.toUInt()); });
    m_sampleRatePopup = popup({}, this, [this](const QVariant& v) { m_controller->setAudioSampleRate(v.toUInt()); });
    m_bitRatePopup = popup({}, this, [this](const QVariant& v) { m_controller->setAudioBitRate(v.toUInt()); });
    m_separateTracks = new QCheckBox(tr("Keep audio tracks separate"), this);
    connect(m_separateTracks, &QCheckBox::toggled, this, [this](bool on) { m_controller->setKeepAudioTracksSeparate(on); });
    form->addRow(tr("Audio:"), m_encoderPopup);
    form->addRow(tr("Sample rate:"), m_sampleRatePopup);
    m_bitRateLabel = new QLabel(tr("Bit rate:"), this);
    form->addRow(m_bitRateLabel, m_bitRatePopup);
    form->addRow(QString(), m_separateTracks);
    setLayout(form);
    connect(controller, &XRExportAudioSubviewController::valueChanged, this, [this] { refresh(); });
    refresh();
}

void XRExportAudioSubview::refresh()
{
    const QList<unsigned> offered = m_controller->offeredAudioEncoders();
    if (m_encoderPopup->count() != offered.size()) {
        QList<QPair<QString, QVariant>> encoders;
        for (unsigned encoder : offered)
            encoders.append({XRExportAudioChoices::audioEncoderTitle(encoder), encoder});
        refill(m_encoderPopup, encoders, m_controller->audioEncoder());
    }
    for (int i = 0; i < m_encoderPopup->count(); ++i)
        setItemEnabled(m_encoderPopup, i, m_controller->isAudioEncoderEnabled(m_encoderPopup->itemData(i).toUInt()));
    select(m_encoderPopup, m_controller->audioEncoder());
    m_encoderPopup->setEnabled(!m_controller->hasRequiredAudioEncoder());
    QList<QPair<QString, QVariant>> rates;
    for (unsigned rate : m_controller->validAudioSampleRates())
        rates.append({XRExportAudioChoices::sampleRateTitle(rate), rate});
    refill(m_sampleRatePopup, rates, m_controller->audioSampleRate());
    QList<QPair<QString, QVariant>> bitRates;
    for (unsigned rate : m_controller->bitRateItems())
        bitRates.append({XRExportAudioChoices::bitRateTitle(rate), rate});
    refill(m_bitRatePopup, bitRates, m_controller->audioBitRate());
    m_bitRatePopup->setVisible(m_controller->showsBitRate());
    m_bitRateLabel->setVisible(m_controller->showsBitRate());
    const QSignalBlocker quiet(m_separateTracks);
    m_separateTracks->setChecked(m_controller->keepAudioTracksSeparate());
    m_separateTracks->setVisible(m_controller->recordingHasMultipleAudioTracks());
}

XRExportGeneralView::XRExportGeneralView(XRExportGeneralViewController* page, QWidget* parent)
    : XRExporterView(page, parent), m_page(page)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    column->addWidget(descriptionLabel(page->primaryDescription(), false, this));
    column->addWidget(descriptionLabel(page->secondaryDescription(), true, this));

    auto* top = new QHBoxLayout;
    m_topMostLabel = new QLabel(this);
    QFont heading = m_topMostLabel->font();
    heading.setBold(true);
    m_topMostLabel->setFont(heading);
    top->addWidget(m_topMostLabel);
    top->addStretch();
    m_advancedSwitch = new QCheckBox(tr("Advanced"), this);
    m_advancedSwitch->setVisible(page->hasBasicView());
    connect(m_advancedSwitch, &QCheckBox::toggled, this, [this](bool on) { m_page->setShowAdvanced(on); refreshAll(); });
    top->addWidget(m_advancedSwitch);
    column->addLayout(top);

    // The basic view: fixed settings, shown as text.
    m_basicRows = new QWidget(this);
    auto* basic = formLayout();
    basic->setContentsMargins(0, 0, 0, 0);
    basic->addRow(tr("File type:"), new QLabel(QStringLiteral("MPEG-4 (.mp4)"), m_basicRows));
    m_basicCodecs = new QLabel(m_basicRows);
    basic->addRow(tr("Codecs:"), m_basicCodecs);
    basic->addRow(tr("Quality:"), new QLabel(tr("High"), m_basicRows));
    m_basicRows->setLayout(basic);
    column->addWidget(m_basicRows);

    m_advancedRows = new QWidget(this);
    auto* form = formLayout();
    form->setContentsMargins(0, 0, 0, 0);
    QList<QPair<QString, QVariant>> fileTypes;
    for (const auto& [title, type] : XRExportGeneralViewController::fileTypeItems())
        fileTypes.append({title, type});
    m_fileTypePopup = popup(fileTypes, m_advancedRows, [this](const QVariant& v) { m_page->setFileType(v.toString()); });
    form->addRow(tr("File type:"), m_fileTypePopup);
    QList<QPair<QString, QVariant>> encoders;
    for (const auto& [encoder, title] : page->videoEncoderItems())
        encoders.append({title, encoder});
    m_encoderPopup = popup(encoders, m_advancedRows, [this](const QVariant& v) { m_page->setVideoEncoder(v.toUInt()); });
    form->addRow(tr("Video codec:"), m_encoderPopup);
    m_frameRate = new QDoubleSpinBox(m_advancedRows);
    m_frameRate->setRange(1, 240);
    m_frameRate->setDecimals(2);
    m_frameRate->setSuffix(tr(" fps"));
    connect(m_frameRate, &QDoubleSpinBox::valueChanged, this, [this](double v) { m_page->setFrameRate(v); });
    form->addRow(tr("Frame rate:"), m_frameRate);
    m_sizePopup = videoSizePopup(page, m_advancedRows);
    form->addRow(tr("Size:"), m_sizePopup);

    auto* quality = new QWidget(m_advancedRows);
    auto* qualityColumn = new QVBoxLayout(quality);
    qualityColumn->setContentsMargins(0, 0, 0, 0);
    m_strategyPopup = popup({{tr("By quality"), 0u}, {tr("By data rate"), 1u}, {tr("Constant quantizer"), 2u}}, quality,
                            [this](const QVariant& v) { m_page->setVideoQualityStrategy(v.toUInt()); });
    qualityColumn->addWidget(m_strategyPopup);
    m_qualityTabs = new QStackedWidget(quality);
    m_qualitySlider = new QSlider(Qt::Horizontal);
    m_qualitySlider->setRange(0, 100);
    connect(m_qualitySlider, &QSlider::valueChanged, this, [this](int v) { m_page->setVideoQuality(v / 100.0); });
    m_dataRate = new QDoubleSpinBox;
    m_dataRate->setRange(1, 100);
    m_dataRate->setDecimals(1);
    m_dataRate->setSuffix(tr(" Mbps"));
    connect(m_dataRate, &QDoubleSpinBox::valueChanged, this, [this](double v) { m_page->setVideoDataRate(v); });
    m_qpSlider = new QSlider(Qt::Horizontal);
    m_qpSlider->setRange(int(XRExportGeneralViewController::kVideoFrameQPMinimum), int(XRExportGeneralViewController::kVideoFrameQPMaximum));
    connect(m_qpSlider, &QSlider::valueChanged, this, [this](int v) { m_page->setVideoFrameQP(unsigned(v)); });
    m_qualityTabs->addWidget(m_qualitySlider);
    m_qualityTabs->addWidget(m_dataRate);
    m_qualityTabs->addWidget(m_qpSlider);
    m_qualityTabs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    qualityColumn->addWidget(m_qualityTabs);
    m_qualityText = new QLabel(quality);
    qualityColumn->addWidget(m_qualityText);
    form->addRow(tr("Quality:"), quality);

    KeyframeControls keyframeControls;
    form->addRow(tr("Key frames:"), keyframeRow(m_page, m_advancedRows, &keyframeControls));
    m_automaticKeyframes = keyframeControls.automatic;
    m_keyframeRate = keyframeControls.rate;
    m_keyframeUnit = keyframeControls.unit;
    m_reordering = new QCheckBox(tr("Allow frame reordering"), m_advancedRows);
    connect(m_reordering, &QCheckBox::toggled, this, [this](bool on) { m_page->setAllowFrameReordering(on); });
    form->addRow(QString(), m_reordering);
    m_audio = new XRExportAudioSubview(page->audioSubview(), m_advancedRows);
    m_audio->setVisible(page->capturedMovie() && page->capturedMovie()->hasAudio());
    form->addRow(m_audio);
    m_optimize = new QCheckBox(tr("Optimize for network use"), m_advancedRows);
    connect(m_optimize, &QCheckBox::toggled, this, [this](bool on) { m_page->setOptimizeForNetworkUse(on); });
    form->addRow(QString(), m_optimize);
    m_advancedRows->setLayout(form);
    column->addWidget(m_advancedRows);

    auto* warningRow = new QHBoxLayout;
    m_warning = new QLabel(this);
    m_warning->setWordWrap(true);
    QPalette warningPalette = m_warning->palette();
    warningPalette.setColor(QPalette::WindowText, QColor(0xd0, 0x30, 0x20));
    m_warning->setPalette(warningPalette);
    m_warningButton = new QPushButton(tr("Details…"), this);
    connect(m_warningButton, &QPushButton::clicked, this, &XRExportGeneralView::showMaxDimensionsAlert);
    warningRow->addWidget(m_warning, 1);
    warningRow->addWidget(m_warningButton);
    column->addLayout(warningRow);
    m_summary = summaryLabel(this);
    column->addWidget(m_summary);
    column->addStretch();
    refreshAll();
}

void XRExportGeneralView::refresh(const QString&)
{
    refreshAll();
}

void XRExportGeneralView::refreshAll()
{
    const bool advanced = m_page->showAdvanced();
    const bool audio = m_page->capturedMovie() && m_page->capturedMovie()->hasAudio();
    {
        const QSignalBlocker quiet(m_advancedSwitch);
        m_advancedSwitch->setChecked(advanced);
    }
    m_topMostLabel->setText(advanced || !audio ? tr("Video") : tr("Video & Audio"));
    m_basicCodecs->setText(audio ? tr("H.264 / AAC") : tr("H.264"));
    m_basicRows->setVisible(!advanced);
    m_advancedRows->setVisible(advanced);

    select(m_fileTypePopup, m_page->fileType());
    m_fileTypePopup->setEnabled(m_page->requiredFileType().isEmpty());
    select(m_encoderPopup, m_page->videoEncoder());
    m_encoderPopup->setEnabled(!m_page->hasRequiredVideoEncoder());
    {
        const QSignalBlocker a(m_frameRate), b(m_qualitySlider), c(m_dataRate), d(m_qpSlider), e(m_automaticKeyframes),
            f(m_keyframeRate), g(m_reordering), h(m_optimize);
        m_frameRate->setValue(m_page->frameRate());
        m_qualitySlider->setValue(int(std::lround(m_page->videoQuality() * 100)));
        m_dataRate->setValue(m_page->videoDataRate());
        m_qpSlider->setValue(int(m_page->videoFrameQP()));
        m_automaticKeyframes->setChecked(!m_page->useManualKeyframing());
        m_keyframeRate->setMaximum(m_page->keyframeRateIsSeconds() ? 60 : 3600);
        m_keyframeRate->setValue(m_page->keyframeRate());
        m_keyframeRate->setEnabled(m_page->useManualKeyframing());
        m_keyframeUnit->setEnabled(m_page->useManualKeyframing());
        m_reordering->setChecked(m_page->allowFrameReordering());
        m_optimize->setChecked(m_page->optimizeForNetworkUse());
    }
    select(m_keyframeUnit, m_page->keyframeRateIsSeconds());
    refreshVideoSizePopup(m_sizePopup, m_page);
    select(m_strategyPopup, m_page->videoQualityStrategy());
    const bool h264OrHEVC = m_page->videoEncoder() == XRExportAVFVideoEncoderH264 || m_page->videoEncoder() == XRExportAVFVideoEncoderHEVC;
    m_strategyPopup->setEnabled(h264OrHEVC);
    m_qualityTabs->setCurrentIndex(int(std::min(m_page->videoQualityStrategy(), 2u)));
    m_qualityTabs->setEnabled(h264OrHEVC);
    m_qualityText->setText(m_page->videoQualityDisplayString());
    m_reordering->setEnabled(h264OrHEVC);

    const bool warn = m_page->shouldShowMaxDimensionsWarning();
    m_warning->setText(warn ? m_page->maxDimensionsAlertMessage() : QString());
    m_warning->setVisible(warn);
    m_warningButton->setVisible(warn);
    m_summary->setText(m_page->summary());
}

void XRExportGeneralView::showMaxDimensionsAlert()
{
    QMessageBox alert(QMessageBox::Warning, QString(), m_page->maxDimensionsAlertMessage(), QMessageBox::Ok, this);
    alert.setInformativeText(m_page->maxDimensionsAlertInformativeText());
    alert.exec();
}
