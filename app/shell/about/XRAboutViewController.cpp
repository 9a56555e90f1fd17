#include "app/shell/about/XRAboutViewController.h"

#include "app/shell/about/XRReleaseNotesWindowController.h"
#include "app/shell/welcome/XRWelcomeTour.h"

#include "appkit/WorkspaceAdditions.h"
#include "platform/Bundle.h"
#include "platform/UserDefaultsStore.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

std::function<Qt::KeyboardModifiers()> g_modifiers;

// Shows its border only while the mouse is inside.
class HoverBorderButton : public QPushButton
{
public:
    HoverBorderButton(const QString& text, QWidget* parent) : QPushButton(text, parent) { setFlat(true); }

protected:
    void enterEvent(QEnterEvent* event) override
    {
        setFlat(false);
        QPushButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        setFlat(true);
        QPushButton::leaveEvent(event);
    }
};

// Until the application carries an icon of its own: a blue tile with a record dot.
QPixmap drawnIcon(int size, qreal scale)
{
    QPixmap pixmap(QSize(size, size) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient tile(0, 0, 0, size);
    tile.setColorAt(0, QColor(0x3d, 0x8b, 0xff));
    tile.setColorAt(1, QColor(0x14, 0x4f, 0xb0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(4, 4, size - 8, size - 8), size * 0.22, size * 0.22);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(size / 2.0, size / 2.0), size * 0.24, size * 0.24);
    painter.setBrush(QColor(0xe0, 0x3e, 0x36));
    painter.drawEllipse(QPointF(size / 2.0, size / 2.0), size * 0.17, size * 0.17);
    return pixmap;
}

}  // namespace

void XRAboutViewController::setModifierSource(std::function<Qt::KeyboardModifiers()> source)
{
    g_modifiers = std::move(source);
}

QString XRAboutViewController::versionText()
{
    return tr("Version %1 (%2)")
        .arg(platform::mainBundleInfoValue(QStringLiteral("CFBundleShortVersionString")).toString(),
             platform::mainBundleInfoValue(QStringLiteral("CFBundleVersion")).toString());
}

bool XRAboutViewController::showsDebugLogging(Qt::KeyboardModifiers held, qint64 debugLogging)
{
    return (held & Qt::AltModifier) || debugLogging >= 3;
}

XRAboutViewController::XRAboutViewController(QObject* parent) : XRViewController(parent)
{
    setIdentifier(QStringLiteral("about"));
}

QWidget* XRAboutViewController::makeView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("AboutView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(30, 24, 30, 20);
    layout->setSpacing(6);
    auto* icon = new QLabel(view);
    icon->setObjectName(QStringLiteral("bigIconView"));
    const QIcon picture = QApplication::windowIcon();
    icon->setPixmap(picture.isNull() ? drawnIcon(96, icon->devicePixelRatioF()) : picture.pixmap(96, 96));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* name = new QLabel(QStringLiteral("Tessaro"), view);
    QFont big = name->font();
    if (big.pointSizeF() > 0)
        big.setPointSizeF(big.pointSizeF() * 1.8);
    else
        big.setPixelSize(int(big.pixelSize() * 1.8));
    big.setWeight(QFont::DemiBold);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    m_versionField = new QLabel(versionText(), view);
    m_versionField->setObjectName(QStringLiteral("versionField"));
    m_versionField->setAlignment(Qt::AlignCenter);
    m_versionField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_versionField);
    QString rights = platform::mainBundleInfoValue(QStringLiteral("NSHumanReadableCopyright")).toString();
    if (rights.isEmpty())
        rights = tr("Free software under the GNU General Public License, version 3 or later.");
    m_copyrightField = new QLabel(rights, view);
    m_copyrightField->setObjectName(QStringLiteral("copyrightField"));
    m_copyrightField->setAlignment(Qt::AlignCenter);
    m_copyrightField->setWordWrap(true);
    layout->addWidget(m_copyrightField);
    layout->addSpacing(10);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    m_releaseNotesButton = new HoverBorderButton(tr("Release Notes"), view);
    m_eulaButton = new HoverBorderButton(tr("Licence"), view);
    m_acknowledgementsButton = new HoverBorderButton(tr("Acknowledgements"), view);
    m_tourButton = new HoverBorderButton(tr("Tour"), view);
    m_tourButton->setObjectName(QStringLiteral("tourButton"));
    for (QPushButton* button : {m_releaseNotesButton, m_eulaButton, m_acknowledgementsButton, m_tourButton})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    connect(m_releaseNotesButton, &QPushButton::clicked, this, &XRAboutViewController::showReleaseNotes);
    connect(m_eulaButton, &QPushButton::clicked, this, &XRAboutViewController::showEULA);
    connect(m_acknowledgementsButton, &QPushButton::clicked, this, &XRAboutViewController::showAcknowledgements);
    connect(m_tourButton, &QPushButton::clicked, this, &XRAboutViewController::showTour);

    auto* debug = new QHBoxLayout;
    debug->addStretch();
    m_debugLoggingLabel = new QLabel(tr("Debug logging:"), view);
    m_debugLoggingLabel->setObjectName(QStringLiteral("debugLoggingLabel"));
    m_debugLoggingPopup = new QComboBox(view);
    m_debugLoggingPopup->setObjectName(QStringLiteral("debugLoggingPopup"));
    m_debugLoggingPopup->addItem(tr("Off"), 0);
    m_debugLoggingPopup->addItem(tr("Information"), 1);
    m_debugLoggingPopup->addItem(tr("Everything"), 2);
    debug->addWidget(m_debugLoggingLabel);
    debug->addWidget(m_debugLoggingPopup);
    debug->addStretch();
    layout->addSpacing(6);
    layout->addLayout(debug);
    connect(m_debugLoggingPopup, &QComboBox::activated, this, [this](int index) {
        platform::UserDefaultsStore::standard().setValue(kDebugLoggingKey, qint64(m_debugLoggingPopup->itemData(index).toInt()));
    });
    // Showing the choice must not change the window's size.
    for (QWidget* part : {static_cast<QWidget*>(m_debugLoggingLabel), static_cast<QWidget*>(m_debugLoggingPopup)}) {
        QSizePolicy policy = part->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        part->setSizePolicy(policy);
    }
    m_debugLoggingLabel->hide();
    m_debugLoggingPopup->hide();
    view->setFixedSize(view->sizeHint().expandedTo(QSize(420, 0)));
    return view;
}

void XRAboutViewController::willBeDisplayedInWindow(QWidget* window, double fullSizeContentToolbarHeight)
{
    XRViewController::willBeDisplayedInWindow(window, fullSizeContentToolbarHeight);
    loadedView();
    const qint64 level = platform::UserDefaultsStore::standard().integerForKey(kDebugLoggingKey);
    const Qt::KeyboardModifiers held = g_modifiers ? g_modifiers() : QGuiApplication::queryKeyboardModifiers();
    const bool shown = showsDebugLogging(held, level);
    m_debugLoggingLabel->setVisible(shown);
    m_debugLoggingPopup->setVisible(shown);
    const int index = m_debugLoggingPopup->findData(int(level));
    m_debugLoggingPopup->setCurrentIndex(index >= 0 ? index : 0);
}

void XRAboutViewController::showReleaseNotes()
{
    XRReleaseNotesWindowController::sharedInstance()->showWindow();
}

void XRAboutViewController::showEULA()
{
    appkit::openURLInBackground(QUrl(kLicenceAddress));
}

void XRAboutViewController::showAcknowledgements()
{
    XRReleaseNotesWindowController::sharedInstance()->showPage(QStringLiteral("acknowledgements.html"));
}

void XRAboutViewController::showTour()
{
    if (XRWelcomeTour* tour = XRWelcomeTour::sharedInstance())
        tour->showTour();
}
