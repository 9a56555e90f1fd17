#include "app/movies-ui/XRExportFormatViews.h"

#include "app/movies-ui/XRExportPageViewKit.h"
#include "app/movies-ui/export/XRExportAudioOnlyViewController.h"
#include "app/movies-ui/export/XRExportCopiedMediaViewController.h"
#include "app/movies-ui/export/XRExportGIFViewController.h"
#include "app/movies-ui/export/XRExportServiceViewController.h"
#include "app/movies-ui/export/XRExportWebMViewController.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

using namespace XRExportPageViewKit;

namespace {

QLabel* warningLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xd0, 0x30, 0x20));
    label->setPalette(palette);
    return label;
}

QDoubleSpinBox* frameRateBox(QWidget* parent)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(1, 240);
    box->setDecimals(2);
    box->setSuffix(QObject::tr(" fps"));
    return box;
}

QList<QPair<QString, QVariant>> sampleRateItems(const QList<unsigned>& rates)
{
    QList<QPair<QString, QVariant>> items;
    for (unsigned rate : rates)
        items.append({XRExportAudioChoices::sampleRateTitle(rate), rate});
    return items;
}

QList<QPair<QString, QVariant>> bitRateItems(const QList<unsigned>& rates)
{
    QList<QPair<QString, QVariant>> items;
    for (unsigned rate : rates)
        items.append({XRExportAudioChoices::bitRateTitle(rate), rate});
    return items;
}

}  // namespace

XRExportFormView::XRExportFormView(XRExporterViewController* page, QWidget* parent) : XRExporterView(page, parent)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(20, 16, 20, 16);
    m_column->setSpacing(10);
    m_column->addWidget(descriptionLabel(page->primaryDescription(), false, this));
    m_column->addWidget(descriptionLabel(page->secondaryDescription(), true, this));
    m_summary = summaryLabel(this);
}

void XRExportFormView::finish(QWidget* rows)
{
    m_column->addWidget(rows);
    m_column->addWidget(m_summary);
    m_column->addStretch();
    refreshAll();
}

void XRExportFormView::refresh(const QString&)
{
    // A refresh sets widgets, whose signals could set the page again: one level at a time.
    if (m_refreshing)
        return;
    m_refreshing = true;
    refreshAll();
    m_refreshing = false;
}

// ---- YouTube and Vimeo -----------------------------------------------------------------------------------------

XRExportServiceView::XRExportServiceView(XRExportServiceViewController* page, QWidget* parent)
    : XRExportFormView(page, parent), m_page(page)
{
    auto* rows = new QWidget(this);
    auto* form = formLayout();
    form->setContentsMargins(0, 0, 0, 0);
    QList<QPair<QString, QVariant>> sizes;
    for (const auto& [tag, title] : XRExportServiceViewController::sizeItems())
        sizes.append({title, tag});
    m_sizePopup = popup(sizes, rows, [this](const QVariant& v) { m_page->videoSizePopupChanged(v.toInt()); });
    form->addRow(tr("Size:"), m_sizePopup);
    m_frameRatePopup = popup({{tr("Automatic"), 0}, {tr("30 fps"), 30}, {tr("60 fps"), 60}}, rows,
                             [this](const QVariant& v) { m_page->videoFrameRatePopupChanged(v.toInt()); });
    form->addRow(tr("Frame rate:"), m_frameRatePopup);
    if (auto* vimeo = qobject_cast<XRExportVimeoViewController*>(page)) {
        m_optionPopup = popup({{QStringLiteral("ProRes 422"), 0}, {QStringLiteral("H.264"), 1}, {QStringLiteral("HEVC"), 2}}, rows,
                              [vimeo](const QVariant& v) { vimeo->setFormatOption(v.toInt()); });
        form->addRow(tr("Format:"), m_optionPopup);
    } else if (auto* youTube = qobject_cast<XRExportYouTubeViewController*>(page)) {
        m_smallerUpload = new QCheckBox(tr("Prefer a smaller upload"), rows);
        connect(m_smallerUpload, &QCheckBox::toggled, this, [youTube](bool on) { youTube->setPreferSmallerUpload(on ? 1 : 0); });
        form->addRow(QString(), m_smallerUpload);
    }
    m_warning = warningLabel(rows);
    form->addRow(m_warning);
    rows->setLayout(form);
    finish(rows);
}

void XRExportServiceView::refreshAll()
{
    for (int i = 0; i < m_sizePopup->count(); ++i)
        setItemEnabled(m_sizePopup, i, m_page->isSizeItemEnabled(m_sizePopup->itemData(i).toInt()));
    select(m_sizePopup, m_page->selectedSizeOption());
    select(m_frameRatePopup, m_page->frameRateOption());
    if (auto* vimeo = qobject_cast<XRExportVimeoViewController*>(m_page))
        select(m_optionPopup, vimeo->formatOption());
    if (auto* youTube = qobject_cast<XRExportYouTubeViewController*>(m_page)) {
        const QSignalBlocker quiet(m_smallerUpload);
        m_smallerUpload->setChecked(youTube->preferSmallerUpload() != 0);
    }
    const bool warn = m_page->shouldShowMaxDimensionsWarning();
    m_warning->setText(warn ? m_page->maxDimensionsAlertMessage() : QString());
    m_warning->setVisible(warn);
    summary()->setText(m_page->summary());
}

// ---- WebM ------------------------------------------------------------------------------------------------------

XRExportWebMView::XRExportWebMView(XRExportWebMViewController* page, QWidget* parent)
    : XRExportFormView(page, parent), m_page(page)
{
    auto* rows = new QWidget(this);
    auto* form = formLayout();
    form->setContentsMargins(0, 0, 0, 0);
    auto* fileType = popup({{QStringLiteral("WebM (.webm)"), QStringLiteral("webm")}}, rows, [](const QVariant&) {});
    fileType->setEnabled(false);
    form->addRow(tr("File type:"), fileType);
    QList<QPair<QString, QVariant>> encoders;
    for (const auto& [encoder, title] : XRExportWebMViewController::videoEncoderItems())
        encoders.append({title, encoder});
    m_encoderPopup = popup(encoders, rows, [this](const QVariant& v) { m_page->setVideoEncoder(v.toInt()); });
    form->addRow(tr("Video codec:"), m_encoderPopup);
    m_frameRate = frameRateBox(rows);
    connect(m_frameRate, &QDoubleSpinBox::valueChanged, this, [this](double v) { m_page->setFrameRate(v); });
    form->addRow(tr("Frame rate:"), m_frameRate);
    m_sizePopup = videoSizePopup(page, rows);
    form->addRow(tr("Size:"), m_sizePopup);

    auto* quality = new QWidget(rows);
    auto* qualityColumn = new QVBoxLayout(quality);
    qualityColumn->setContentsMargins(0, 0, 0, 0);
    m_useDataRate = new QCheckBox(tr("Set the data rate"), quality);
    connect(m_useDataRate, &QCheckBox::toggled, this, [this](bool on) { m_page->setUseVideoDataRate(on); });
    m_quality = new QSlider(Qt::Horizontal, quality);
    m_quality->setRange(0, 100);
    connect(m_quality, &QSlider::valueChanged, this, [this](int v) { m_page->setVideoQuality(v / 100.0); });
    m_dataRate = new QDoubleSpinBox(quality);
    m_dataRate->setRange(1, 100);
    m_dataRate->setDecimals(1);
    m_dataRate->setSuffix(tr(" Mbps"));
    connect(m_dataRate, &QDoubleSpinBox::valueChanged, this, [this](double v) { m_page->setVideoDataRate(v); });
    m_qualityText = new QLabel(quality);
    qualityColumn->addWidget(m_useDataRate);
    qualityColumn->addWidget(m_quality);
    qualityColumn->addWidget(m_dataRate);
    qualityColumn->addWidget(m_qualityText);
    form->addRow(tr("Quality:"), quality);

    KeyframeControls keyframeControls;
    form->addRow(tr("Key frames:"), keyframeRow(m_page, rows, &keyframeControls));
    m_automaticKeyframes = keyframeControls.automatic;
    m_keyframeRate = keyframeControls.rate;
    m_keyframeUnit = keyframeControls.unit;
    m_speed = new QCheckBox(tr("Favour encoding speed over quality"), rows);
    connect(m_speed, &QCheckBox::toggled, this, [this](bool on) { m_page->setPrioritizeSpeed(on); });
    form->addRow(QString(), m_speed);

    auto* audioEncoder = popup({{QStringLiteral("Vorbis"), 1u}}, rows, [](const QVariant&) {});
    audioEncoder->setEnabled(false);
    form->addRow(tr("Audio:"), audioEncoder);
    m_sampleRatePopup = popup({}, rows, [this](const QVariant& v) { m_page->setAudioSampleRate(v.toUInt()); });
    form->addRow(tr("Sample rate:"), m_sampleRatePopup);
    m_bitRatePopup = popup({}, rows, [this](const QVariant& v) { m_page->setAudioBitRate(v.toUInt()); });
    form->addRow(tr("Bit rate:"), m_bitRatePopup);
    m_separateTracks = new QCheckBox(tr("Keep audio tracks separate"), rows);
    connect(m_separateTracks, &QCheckBox::toggled, this, [this](bool on) { m_page->setKeepAudioTracksSeparate(on); });
    m_separateTracks->setVisible(page->recordingHasMultipleAudioTracks());
    form->addRow(QString(), m_separateTracks);
    m_warning = warningLabel(rows);
    form->addRow(m_warning);
    rows->setLayout(form);
    finish(rows);
}

void XRExportWebMView::refreshAll()
{
    select(m_encoderPopup, m_page->videoEncoder());
    refreshVideoSizePopup(m_sizePopup, m_page);
    {
        const QSignalBlocker a(m_frameRate), b(m_useDataRate), c(m_quality), d(m_dataRate), e(m_automaticKeyframes),
            f(m_keyframeRate), g(m_speed), h(m_separateTracks);
        m_frameRate->setValue(m_page->frameRate());
        m_useDataRate->setChecked(m_page->useVideoDataRate());
        m_quality->setValue(int(std::lround(m_page->videoQuality() * 100)));
        m_quality->setVisible(!m_page->useVideoDataRate());
        m_dataRate->setValue(m_page->videoDataRate());
        m_dataRate->setVisible(m_page->useVideoDataRate());
        m_automaticKeyframes->setChecked(!m_page->useManualKeyframing());
        m_keyframeRate->setMaximum(m_page->keyframeRateIsSeconds() ? 60 : 3600);
        m_keyframeRate->setValue(m_page->keyframeRate());
        m_keyframeRate->setEnabled(m_page->useManualKeyframing());
        m_keyframeUnit->setEnabled(m_page->useManualKeyframing());
        m_speed->setChecked(m_page->prioritizeSpeed());
        m_separateTracks->setChecked(m_page->keepAudioTracksSeparate());
    }
    select(m_keyframeUnit, m_page->keyframeRateIsSeconds());
    m_qualityText->setText(m_page->videoQualityDisplayString());
    refill(m_sampleRatePopup, sampleRateItems(m_page->validAudioSampleRates()), m_page->audioSampleRate());
    refill(m_bitRatePopup, bitRateItems(m_page->bitRateItems()), m_page->audioBitRate());
    const bool warn = m_page->shouldShowMaxDimensionsWarning();
    m_warning->setText(warn ? m_page->maxDimensionsAlertMessage() : QString());
    m_warning->setVisible(warn);
    summary()->setText(m_page->summary());
}

// ---- GIF -------------------------------------------------------------------------------------------------------

XRExportGIFView::XRExportGIFView(XRExportGIFViewController* page, QWidget* parent)
    : XRExportFormView(page, parent), m_page(page)
{
    auto* rows = new QWidget(this);
    auto* form = formLayout();
    form->setContentsMargins(0, 0, 0, 0);
    m_frameRate = frameRateBox(rows);
    connect(m_frameRate, &QDoubleSpinBox::valueChanged, this, [this](double v) { m_page->setFrameRate(v); });
    form->addRow(tr("Frame rate:"), m_frameRate);
    m_sizePopup = videoSizePopup(page, rows);
    form->addRow(tr("Size:"), m_sizePopup);
    m_colorPopup = popup({{tr("One color map"), 0u}, {tr("A color map per frame"), 1u}, {tr("Web-safe colors"), 2u}}, rows,
                         [this](const QVariant& v) { m_page->setColorStrategy(v.toUInt()); });
    form->addRow(tr("Colors:"), m_colorPopup);
    m_dithering = new QSlider(Qt::Horizontal, rows);
    m_dithering->setRange(0, 100);
    connect(m_dithering, &QSlider::valueChanged, this, [this](int v) { m_page->setDithering(v / 100.0); });
    form->addRow(tr("Dithering:"), m_dithering);
    m_looping = new QCheckBox(tr("Loop the animation"), rows);
    connect(m_looping, &QCheckBox::toggled, this, [this](bool on) { m_page->setLooping(on); });
    form->addRow(QString(), m_looping);
    m_lastFrame = new QDoubleSpinBox(rows);
    m_lastFrame->setRange(0, 600);
    m_lastFrame->setDecimals(1);
    m_lastFrame->setSuffix(tr(" s"));
    connect(m_lastFrame, &QDoubleSpinBox::valueChanged, this, [this](double v) { m_page->setDurationOfLastFrame(v); });
    form->addRow(tr("Hold last frame:"), m_lastFrame);
    rows->setLayout(form);
    finish(rows);
}

void XRExportGIFView::refreshAll()
{
    {
        const QSignalBlocker a(m_frameRate), b(m_dithering), c(m_looping), d(m_lastFrame);
        m_frameRate->setValue(m_page->frameRate());
        m_dithering->setValue(int(std::lround(m_page->dithering() * 100)));
        m_looping->setChecked(m_page->looping());
        m_lastFrame->setValue(m_page->durationOfLastFrame());
    }
    select(m_colorPopup, m_page->colorStrategy());
    refreshVideoSizePopup(m_sizePopup, m_page);
    summary()->setText(m_page->summary());
}

// ---- Audio only ------------------------------------------------------------------------------------------------

XRExportAudioOnlyView::XRExportAudioOnlyView(XRExportAudioOnlyViewController* page, QWidget* parent)
    : XRExportFormView(page, parent), m_page(page)
{
    auto* rows = new QWidget(this);
    auto* form = formLayout();
    form->setContentsMargins(0, 0, 0, 0);
    QList<QPair<QString, QVariant>> fileTypes;
    for (const auto& [title, type] : XRExportAudioOnlyViewController::fileTypeItems())
        fileTypes.append({title, type});
    m_fileTypePopup = popup(fileTypes, rows, [this](const QVariant& v) { m_page->setFileType(v.toString()); });
    form->addRow(tr("File type:"), m_fileTypePopup);
    QList<QPair<QString, QVariant>> encoders;
    for (unsigned encoder : XRExportAudioChoices::allAudioEncoders())
        encoders.append({XRExportAudioChoices::audioEncoderTitle(encoder), encoder});
    m_encoderPopup = popup(encoders, rows, [this](const QVariant& v) { m_page->setAudioEncoder(v.toUInt()); });
    form->addRow(tr("Audio:"), m_encoderPopup);
    m_sampleRatePopup = popup({}, rows, [this](const QVariant& v) { m_page->setAudioSampleRate(v.toUInt()); });
    form->addRow(tr("Sample rate:"), m_sampleRatePopup);
    m_bitRateLabel = new QLabel(tr("Bit rate:"), rows);
    m_bitRatePopup = popup({}, rows, [this](const QVariant& v) { m_page->setAudioBitRate(v.toUInt()); });
    form->addRow(m_bitRateLabel, m_bitRatePopup);
    QList<QPair<QString, QVariant>> depths;
    for (unsigned depth : XRExportAudioOnlyViewController::bitDepthItems())
        depths.append({XRExportAudioOnlyViewController::bitDepthTitle(depth), depth});
    m_bitDepthLabel = new QLabel(tr("Sample format:"), rows);
    m_bitDepthPopup = popup(depths, rows, [this](const QVariant& v) { m_page->setAudioBitDepth(v.toUInt()); });
    form->addRow(m_bitDepthLabel, m_bitDepthPopup);
    m_separateTracks = new QCheckBox(tr("Keep audio tracks separate"), rows);
    connect(m_separateTracks, &QCheckBox::toggled, this, [this](bool on) { m_page->setKeepAudioTracksSeparate(on); });
    m_separateTracks->setVisible(page->recordingHasMultipleAudioTracks());
    form->addRow(QString(), m_separateTracks);
    rows->setLayout(form);
    finish(rows);
}

void XRExportAudioOnlyView::refreshAll()
{
    select(m_fileTypePopup, m_page->fileType());
    for (int i = 0; i < m_encoderPopup->count(); ++i)
        setItemEnabled(m_encoderPopup, i, m_page->isAudioEncoderEnabled(m_encoderPopup->itemData(i).toUInt()));
    select(m_encoderPopup, m_page->audioEncoder());
    refill(m_sampleRatePopup, sampleRateItems(m_page->validAudioSampleRates()), m_page->audioSampleRate());
    refill(m_bitRatePopup, bitRateItems(m_page->bitRateItems()), m_page->audioBitRate());
    m_bitRateLabel->setVisible(m_page->showsBitRate());
    m_bitRatePopup->setVisible(m_page->showsBitRate());
    for (int i = 0; i < m_bitDepthPopup->count(); ++i)
        setItemEnabled(m_bitDepthPopup, i, m_page->isBitDepthEnabled(m_bitDepthPopup->itemData(i).toUInt()));
    select(m_bitDepthPopup, m_page->audioBitDepth());
    m_bitDepthLabel->setVisible(m_page->showsBitDepth());
    m_bitDepthPopup->setVisible(m_page->showsBitDepth());
    {
        const QSignalBlocker quiet(m_separateTracks);
        m_separateTracks->setChecked(m_page->keepAudioTracksSeparate());
    }
    summary()->setText(m_page->summary());
}

// ---- Camera only and pass-through ------------------------------------------------------------------------------

XRExportCopiedMediaView::XRExportCopiedMediaView(XRExportCopiedMediaViewController* page, QWidget* parent)
    : XRExportFormView(page, parent), m_page(page)
{
    auto* rows = new QWidget(this);
    auto* form = formLayout();
    form->setContentsMargins(0, 0, 0, 0);
    QList<QPair<QString, QVariant>> fileTypes;
    for (const auto& [title, type] : XRExportCopiedMediaViewController::fileTypeItems())
        fileTypes.append({title, type});
    m_fileTypePopup = popup(fileTypes, rows, [this](const QVariant& v) { m_page->setFileType(v.toString()); });
    form->addRow(tr("File type:"), m_fileTypePopup);
    if (auto* passthrough = qobject_cast<XRExportPassthroughViewController*>(page)) {
        m_systemAudio = new QCheckBox(tr("Include system audio"), rows);
        m_systemAudio->setEnabled(page->capturedMovie() && page->capturedMovie()->hasSystemAudio());
        connect(m_systemAudio, &QCheckBox::toggled, this, [passthrough](bool on) { passthrough->setIncludeSystemAudio(on); });
        form->addRow(QString(), m_systemAudio);
        m_microphone = new QCheckBox(tr("Include microphone audio"), rows);
        connect(m_microphone, &QCheckBox::toggled, this, [passthrough](bool on) { passthrough->setIncludeMicrophoneAudio(on); });
    } else if (auto* camera = qobject_cast<XRExportCameraOnlyViewController*>(page)) {
        m_microphone = new QCheckBox(tr("Include microphone audio"), rows);
        connect(m_microphone, &QCheckBox::toggled, this, [camera](bool on) { camera->setIncludeMicrophoneAudio(on); });
    }
    if (m_microphone) {
        m_microphone->setEnabled(page->capturedMovie() && page->capturedMovie()->hasMicrophoneAudio());
        form->addRow(QString(), m_microphone);
    }
    rows->setLayout(form);
    finish(rows);
}

void XRExportCopiedMediaView::refreshAll()
{
    for (int i = 0; i < m_fileTypePopup->count(); ++i)
        setItemEnabled(m_fileTypePopup, i, m_page->isFileTypeEnabled(m_fileTypePopup->itemData(i).toString()));
    select(m_fileTypePopup, m_page->fileType());
    const QSignalBlocker a(m_systemAudio), b(m_microphone);
    if (auto* passthrough = qobject_cast<XRExportPassthroughViewController*>(m_page)) {
        m_systemAudio->setChecked(passthrough->includeSystemAudio());
        m_microphone->setChecked(passthrough->includeMicrophoneAudio());
    } else if (auto* camera = qobject_cast<XRExportCameraOnlyViewController*>(m_page)) {
        m_microphone->setChecked(camera->includeMicrophoneAudio());
    }
}
