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
    QIcon picture = QApplication::windowIcon();
    if (picture.isNull())
        picture = QIcon::fromTheme(QStringLiteral("media-record"), QApplication::style()->standardIcon(QStyle::SP_MediaPlay));
    icon->setPixmap(picture.pixmap(96, 96));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* name = new QLabel(QStringLiteral("Tessaro"), view);
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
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
