#include "app/recording-ui/XRRecordingDelayPanel.h"

#include "app/recording-ui/XRDisplayNames.h"
#include "app/recording-ui/XRX11Windows.h"
#include "appkit/Screenshots.h"
#include "foundation/ScreenAdditions.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

const QString kRecordingDelayOption = QStringLiteral("recordingDelayOption");
constexpr std::int64_t kRemoteStarts = 1000;
const QSize kPictureSize(240, 150);

QImage pictureOf(const QScreen* screen)
{
    // A picture on a Wayland session would take a portal dialog: the panel goes without one there.
    if (!xrx11::isX11() || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return {};
    const platform::Image image = appkit::screenshot(screen);
    return image.isNull() ? QImage() : image.representations().first();
}

QLabel* appIconView(QWidget* parent)
{
    auto* view = new QLabel(parent);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        view->setPixmap(icon.pixmap(64, 64));
    view->setFixedSize(64, 64);
    return view;
}

}  // namespace

XRRecordingDelayPanel* XRRecordingDelayPanel::recordingDelayPanel()
{
    std::vector<ScreenSource> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.push_back({appkit::displayID(screen), [screen] { return pictureOf(screen); }});
    const QScreen* main = appkit::screenWithMenubar();
    return new XRRecordingDelayPanel(std::move(screens), main ? appkit::displayID(main) : 0);
}

XRRecordingDelayPanel::XRRecordingDelayPanel(std::vector<ScreenSource> screens, std::uint32_t mainDisplayID)
    : m_mainDisplayID(mainDisplayID)
{
    setWindowTitle(QStringLiteral("Record After a Delay"));
    auto* mainContentView = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    top->addWidget(appIconView(this), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    auto* prompt = new QLabel(QStringLiteral("Start the recording:"), this);
    column->addWidget(prompt);
    m_delayOptionsPopup = new QComboBox(this);
    m_delayOptionsPopup->addItem(QStringLiteral("Now"), qint64(0));
    m_delayOptionsPopup->addItem(QStringLiteral("In 15 Seconds"), qint64(15));
    m_delayOptionsPopup->addItem(QStringLiteral("In 30 Seconds"), qint64(30));
    m_delayOptionsPopup->addItem(QStringLiteral("When the Screen Resolution Changes"), qint64(-1));
    column->addWidget(m_delayOptionsPopup);
    top->addLayout(column, 1);
    mainContentView->addLayout(top);

    m_screenSelectionView = new QWidget(this);
    auto* selection = new QVBoxLayout(m_screenSelectionView);
    selection->setContentsMargins(0, 8, 0, 0);
    selection->addWidget(new QLabel(QStringLiteral("Screen to record:"), m_screenSelectionView));
    m_screensPopup = new QComboBox(m_screenSelectionView);
    selection->addWidget(m_screensPopup);
    m_screenshotImageView = new QLabel(m_screenSelectionView);
    m_screenshotImageView->setFixedSize(kPictureSize);
    m_screenshotImageView->setAlignment(Qt::AlignCenter);
    m_screenshotImageView->setFrameShape(QFrame::StyledPanel);
    selection->addWidget(m_screenshotImageView, 0, Qt::AlignHCenter);
    mainContentView->addWidget(m_screenSelectionView);

    if (screens.size() <= 1) {
        m_screenSelectionView->hide();
    } else {
        for (std::size_t i = 0; i < screens.size(); ++i) {
            const xrdisplaynames::DisplayDescription description = xrdisplaynames::describeDisplay(screens[i].displayID);
            ScreenEntry entry{xrdisplaynames::screenListName(i, description),
                              screens[i].picture ? screens[i].picture() : QImage(), screens[i].displayID};
            m_screensPopup->addItem(entry.name);
            m_screenList.push_back(std::move(entry));
        }
        m_screensPopup->setCurrentIndex(0);
        screenChanged();
        connect(m_screensPopup, &QComboBox::currentIndexChanged, this, [this] { screenChanged(); });
    }

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    mainContentView->addLayout(buttons);
    connect(m_okButton, &QPushButton::clicked, this, [this] { ok(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });

    const platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard();
    const QVariant stored = defaults.valueForKey(kRecordingDelayOption);
    // A stored value is only a wish: one of another type or without an item selects nothing new. The remote's
    // item comes after it, so a stored 1000 never preselects a wait for the phone.
    bool isNumber = false;
    const qint64 option = stored.isValid() ? stored.toLongLong(&isNumber) : 0;
    if (isNumber)
        setDelayOption(option);
    if (defaults.boolForKey(QStringLiteral("remoteControlEnabled")))
        m_delayOptionsPopup->addItem(QStringLiteral("Tessaro Remote Starts"), qint64(kRemoteStarts));
    setFixedSize(sizeHint());
}

XRRecordingDelayPanel::~XRRecordingDelayPanel() = default;

int XRRecordingDelayPanel::runModal()
{
    willDisplayPanel();
    const int code = exec() == QDialog::Accepted ? 1 : 0;
    hide();
    return code;
}

void XRRecordingDelayPanel::ok()
{
    platform::Error error;
    if (!platform::UserDefaultsStore::standard().setValue(kRecordingDelayOption, qint64(delayOption()), &error))
        MVLog(kMVLogLevelError, "Could not remember the recording delay: %s", qPrintable(error.localizedDescription()));
    accept();
}

void XRRecordingDelayPanel::cancel()
{
    reject();
}

std::int64_t XRRecordingDelayPanel::delayOption() const
{
    const int index = m_delayOptionsPopup->currentIndex();
    return index < 0 ? 0 : m_delayOptionsPopup->itemData(index).toLongLong();
}

void XRRecordingDelayPanel::setDelayOption(std::int64_t option)
{
    const int index = m_delayOptionsPopup->findData(qint64(option));
    if (index >= 0)
        m_delayOptionsPopup->setCurrentIndex(index);
}

std::uint32_t XRRecordingDelayPanel::displayID() const
{
    const int index = m_screensPopup->currentIndex();
    if (m_screenList.empty() || index < 0 || std::size_t(index) >= m_screenList.size())
        return m_mainDisplayID;
    return m_screenList[std::size_t(index)].id;
}

void XRRecordingDelayPanel::screenChanged()
{
    const int index = m_screensPopup->currentIndex();
    if (index < 0 || std::size_t(index) >= m_screenList.size())
        return;
    const QImage& image = m_screenList[std::size_t(index)].image;
    m_screenshotImageView->setPixmap(image.isNull() ? QPixmap()
                                                    : QPixmap::fromImage(image.scaled(kPictureSize - QSize(4, 4),
                                                                                      Qt::KeepAspectRatio,
                                                                                      Qt::SmoothTransformation)));
}
