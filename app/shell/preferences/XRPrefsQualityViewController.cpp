#include "app/shell/preferences/XRPrefsQualityViewController.h"

#include "app/store/options/XRExportDataRates.h"
#include "platform/UserDefaultsStore.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QSlider>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

const QString kVideoRecordingCompressionKey = QStringLiteral("videoRecordingCompression");
const QString kRecordingQualityLevelKey = QStringLiteral("recordingQualityLevel");

platform::UserDefaultsStore& defaults()
{
    return platform::UserDefaultsStore::standard();
}

QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

XRPrefsQualityViewController::XRPrefsQualityViewController(QWidget* parent) : XRPreferencesModule(parent)
{
    setObjectName(identifier());
}

XRPrefsQualityViewController::~XRPrefsQualityViewController()
{
    if (m_observation.isValid())
        defaults().removeObserver(m_observation);
}

std::optional<XRPrefsQualityViewController::EncoderView> XRPrefsQualityViewController::viewForEncoder(qint64 value)
{
    switch (value) {
    case 1: return EncoderView::Quality;
    case 0:
    case 2: return EncoderView::Automatic;
    case 3: return EncoderView::ProRes;
    case 4: return EncoderView::HardwareAcceleration;
    default: return std::nullopt;
    }
}

QString XRPrefsQualityViewController::proResLabelText(bool hardwareProRes)
{
    const QString first = QStringLiteral("Recordings will be compressed with Apple ProRes 4444 for the highest quality.");
    if (hardwareProRes)
        return first;
    return first + QStringLiteral("\n\nNOTE: If your computer does not support hardware accelerated ProRes encoding, "
                                  "the recorded frame rate may be lower than desired.");
}

QWidget* XRPrefsQualityViewController::encoderView(EncoderView view) const
{
    switch (view) {
    case EncoderView::Quality: return m_qualityView;
    case EncoderView::Automatic: return m_autoLabelView;
    case EncoderView::ProRes: return m_proResLabelView;
    case EncoderView::HardwareAcceleration: return m_hwAccelLabelView;
    }
    return nullptr;
}

void XRPrefsQualityViewController::viewDidLoad()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);

    m_videoEncoderChoiceView = new QWidget(this);
    auto* choice = new QHBoxLayout(m_videoEncoderChoiceView);
    choice->setContentsMargins(0, 0, 0, 0);
    m_videoEncoderPopup = new QComboBox(m_videoEncoderChoiceView);
    m_videoEncoderPopup->setObjectName(QStringLiteral("videoEncoderPopup"));
    m_videoEncoderPopup->addItem(tr("Frame compressor"), 1);
    m_videoEncoderPopup->addItem(tr("Automatic"), 2);
    m_videoEncoderPopup->addItem(tr("ProRes 4444"), 3);
    m_videoEncoderPopup->addItem(tr("Hardware accelerated"), 4);
    choice->addWidget(new QLabel(tr("Encoder:"), m_videoEncoderChoiceView));
    choice->addWidget(m_videoEncoderPopup, 1);
    layout->addWidget(m_videoEncoderChoiceView);
    connect(m_videoEncoderPopup, &QComboBox::activated, this,
            [this](int index) { changeVideoEncoder(m_videoEncoderPopup->itemData(index).toInt()); });

    m_qualityView = new QWidget(this);
    m_qualityView->setObjectName(QStringLiteral("qualityView"));
    auto* quality = new QVBoxLayout(m_qualityView);
    quality->setContentsMargins(0, 0, 0, 0);
    m_qualityLabelView = wrappedLabel(tr("Screen recordings are kept as compressed frames. Higher quality keeps "
                                         "finer detail and takes more disk space."), m_qualityView);
    m_qualityLabelView->setObjectName(QStringLiteral("qualityLabelView"));
    quality->addWidget(m_qualityLabelView);
    auto* sliderRow = new QHBoxLayout;
    m_qualitySlider = new QSlider(Qt::Horizontal, m_qualityView);
    m_qualitySlider->setObjectName(QStringLiteral("recordingQualitySlider"));
    m_qualitySlider->setRange(1, 5);
    m_qualitySlider->setTickPosition(QSlider::TicksBelow);
    m_qualitySlider->setTickInterval(1);
    m_qualitySlider->setPageStep(1);
    sliderRow->addWidget(new QLabel(tr("Smaller"), m_qualityView));
    sliderRow->addWidget(m_qualitySlider, 1);
    sliderRow->addWidget(new QLabel(tr("Better"), m_qualityView));
    quality->addLayout(sliderRow);
    layout->addWidget(m_qualityView);
    connect(m_qualitySlider, &QSlider::valueChanged, this,
            [](int level) { defaults().setValue(kRecordingQualityLevelKey, qint64(level)); });

    m_autoLabelView = wrappedLabel(tr("Tessaro chooses how screen recordings are compressed."), this);
    m_autoLabelView->setObjectName(QStringLiteral("autoLabelView"));
    layout->addWidget(m_autoLabelView);
    m_proResLabel = wrappedLabel(QString(), this);
    m_proResLabel->setObjectName(QStringLiteral("proResLabel"));
    m_proResLabelView = m_proResLabel;
    layout->addWidget(m_proResLabelView);
    m_hwAccelLabelView = wrappedLabel(tr("Recordings will be compressed by the video hardware."), this);
    m_hwAccelLabelView->setObjectName(QStringLiteral("hwAccelLabelView"));
    layout->addWidget(m_hwAccelLabelView);
    layout->addStretch();
    setMinimumWidth(520);
    setMinimumHeight(150);

    // The encoder choice is not offered.
    m_videoEncoderChoiceView->hide();
    m_proResLabel->setText(proResLabelText(XRMacSupportsHWAcceleratedProResCompression()));
    if (!XRMacSupportsHWAcceleratedVideoCompression()) {
        if (auto* view = qobject_cast<QListView*>(m_videoEncoderPopup->view())) {
            for (const int tag : {4, 3})
                view->setRowHidden(m_videoEncoderPopup->findData(tag), true);
        }
        defaults().setValue(kVideoRecordingCompressionKey, qint64(0));
    }
    QPointer<XRPrefsQualityViewController> self(this);
    m_observation = defaults().addObserverForKey(kVideoRecordingCompressionKey, [self](const QString&, const QVariant&) {
        QMetaObject::invokeMethod(qApp, [self] {
            if (self)
                self->changedVideoEncoder();
        }, Qt::QueuedConnection);
    });
    changedVideoEncoder();
}

void XRPrefsQualityViewController::changeVideoEncoder(int tag)
{
    defaults().setValue(kVideoRecordingCompressionKey, qint64(tag));
    if (defaults().integerForKey(kVideoRecordingCompressionKey) == 2)
        defaults().setValue(kRecordingQualityLevelKey, qint64(3));
    changedVideoEncoder();
}

void XRPrefsQualityViewController::changedVideoEncoder()
{
    qint64 value = defaults().integerForKey(kVideoRecordingCompressionKey);
    if (value == 0)
        value = 2;
    const std::optional<EncoderView> shown = viewForEncoder(value);
    if (!shown)
        return;
    m_videoEncoderPopup->setCurrentIndex(m_videoEncoderPopup->findData(int(value)));
    const QSignalBlocker blocker(m_qualitySlider);
    m_qualitySlider->setValue(int(std::clamp<qint64>(defaults().integerForKey(kRecordingQualityLevelKey), 1, 5)));
    for (const EncoderView view : {EncoderView::Quality, EncoderView::Automatic, EncoderView::ProRes,
                                   EncoderView::HardwareAcceleration})
        encoderView(view)->setVisible(view == *shown);
}
