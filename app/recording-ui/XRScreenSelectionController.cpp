#include "app/recording-ui/XRScreenSelectionController.h"

#include "app/capture/core/XRScreen.h"
#include "app/capture/core/XRScreenRecordingOptions.h"
#include "app/capture/core/XRSessionOptions.h"
#include "app/recording-ui/geometry/XRResizeRect.h"
#include "appkit/MVNSSegmentedControl.h"
#include "foundation/ScreenAdditions.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <QCoreApplication>
#include <QKeyEvent>

#include <cmath>

namespace {

platform::UserDefaultsStore& defaults() { return platform::UserDefaultsStore::standard(); }

const QString kScreenSelectionRect = QStringLiteral("screenSelectionRect");
const QString kScreenSelectionWidth = QStringLiteral("screenSelectionWidth");
const QString kScreenSelectionHeight = QStringLiteral("screenSelectionHeight");
const QString kScreenSelectionSizing = QStringLiteral("screenSelectionSizing");
const QString kRecordFullRetinaResolution = QStringLiteral("recordFullRetinaResolution");
const QString kCaptureScale = QStringLiteral("captureScale");

QString rectText(const QRectF& r) { return platform::KeyedArchiver::stringFromRect(r); }

void selectItemWithData(QComboBox* popup, int value)
{
    if (!popup)
        return;
    const int index = popup->findData(value);
    if (index >= 0)
        popup->setCurrentIndex(index);
}

int selectedData(const QComboBox* popup, int fallback)
{
    if (!popup || popup->currentIndex() < 0)
        return fallback;
    bool ok = false;
    const int value = popup->currentData().toInt(&ok);
    return ok ? value : fallback;
}

}  // namespace

XRScreenSelectionController::XRScreenSelectionController(std::shared_ptr<XRSessionOptions> options,
                                                         std::function<void(const platform::Error&)> presentError,
                                                         Panels panels)
    : m_options(std::move(options)), m_presentError(std::move(presentError)), m_panels(std::move(panels))
{
    m_controlWindow = new XRScreenSelectionControlWindow(this);
    wireControls();
}

XRScreenSelectionController::~XRScreenSelectionController()
{
    QObject::disconnect(m_screenRemovedConnection);
    releaseWindows();
    if (m_controlWindow) {
        m_controlWindow->setDelegate(nullptr);
        delete m_controlWindow.data();
    }
}

void XRScreenSelectionController::wireControls()
{
    XRScreenSelectionControlWindow* w = m_controlWindow;
    connect(w->cancelButton, &QAbstractButton::clicked, this, [this] { cancelButton(); });
    w->recordButtonSegmentedControl->setTarget(this, 0);
    connect(w->recordButtonSegmentedControl, &appkit::MVNSSegmentedControl::segmentClicked, this, [this](int segment) {
        if (segment == 0)
            okButton();
    });
    // The options menu's items are enabled here once, never validated away.
    for (QAction* item : w->recordOptionsMenu->actions())
        item->setEnabled(true);
    connect(w->recordTimerItem, &QAction::triggered, this, [this] { changeRecordingTimer(); });
    connect(w->recordFullscreenAfterItem, &QAction::triggered, this, [this] { recordFullscreenAfter(); });
    connect(w->recordWithRemoteItem, &QAction::triggered, this, [this] { recordWithTessaroRemote(); });
    connect(w->recordOptionsMenu, &QMenu::aboutToShow, this, [this] { menuWillOpen(); });
    // A field acts when the user's edit ends, not when it merely loses the focus.
    const auto whenEdited = [this](QLineEdit* field, void (XRScreenSelectionController::*action)()) {
        connect(field, &QLineEdit::editingFinished, this, [this, field, action] {
            if (!field->isModified())
                return;
            field->setModified(false);
            (this->*action)();
        });
    };
    whenEdited(w->widthField, &XRScreenSelectionController::setSizeFromFields);
    whenEdited(w->heightField, &XRScreenSelectionController::setSizeFromFields);
    whenEdited(w->xField, &XRScreenSelectionController::setPositionFromFields_ThisIsAppleScript);
    whenEdited(w->yField, &XRScreenSelectionController::setPositionFromFields_ThisIsAppleScript);
    connect(w->selectionTypePopup, qOverload<int>(&QComboBox::activated), this, [this] { selectionSizingChanged(); });
    connect(w->selectionPresetsPopup, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (const int tag = m_controlWindow->selectionPresetsPopup->itemData(index).toInt(); tag > 0)
            setSizeToPreset(tag);
        m_controlWindow->selectionPresetsPopup->setCurrentIndex(0);
    });
    connect(w->retinaCheckbox, &QAbstractButton::toggled, this, [this] { retinaChanged(); });
    connect(w->captureScalePopup, qOverload<int>(&QComboBox::activated), this, [this] { recordingScaleChanged(); });
}

bool XRScreenSelectionController::recordingAreaWillFollowCursor() const
{
    return defaults().integerForKey(QStringLiteral("cameraMode")) != 0;
}

XRScreenSelectionWindow* XRScreenSelectionController::selectedScreenWindow() const { return m_selectedScreenWindow; }

XRScreenSelectionView* XRScreenSelectionController::selectionView() const
{
    return m_selectedScreenWindow ? m_selectedScreenWindow->selectionView() : nullptr;
}

QRectF XRScreenSelectionController::globalSelectionRect() const
{
    if (!m_selectedScreenWindow)
        return m_selectionRect;
    return m_selectionRect.translated(m_selectedScreenWindow->screenForSelection().frame.topLeft());
}

void XRScreenSelectionController::showScreenSelection(std::function<void(bool)> completionHandler)
{
    m_completionHandler = std::move(completionHandler);
    m_screenRemovedConnection =
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) { screenDisconnected(screen->name()); });
    createScreenSelectionWindows();
    if (m_screenSelectionWindows.empty()) {
        doneWithAction(0);
        return;
    }
    loadSelectionRectAndAspect();
    resetInterfaceForSelectionSizing();
    {
        const QSignalBlocker blocker(m_controlWindow->retinaCheckbox);
        m_controlWindow->retinaCheckbox->setChecked(defaults().boolForKey(kRecordFullRetinaResolution));
    }
    restoreRecordingScaleFromPreferences();
    updateCapturedResolutionField();
    updateWindowToShowRetinaOption();
    fadeInSelectionWindows();
    if (!m_completionHandler)
        return;  // closed while fading in
    m_controlWindow->setWindowOpacity(1.0);
    placeControlWindow(false);
    m_controlWindow->show();
    m_controlWindow->raise();
    updateAreaUnderControlWindow();
    m_controlWindow->widthField->setCursorPosition(int(m_controlWindow->widthField->text().size()));
    if (m_selectedScreenWindow && !XRScreenSelectionControlWindow::holdsKeyboardByGrab()) {
        m_selectedScreenWindow->raise();
        m_selectedScreenWindow->activateWindow();
        selectionView()->setFocus();
    }
    m_controlWindow->raise();
}

void XRScreenSelectionController::createScreenSelectionWindows()
{
    releaseWindows();
    const std::vector<XRSelectionScreen> screens = XRSelectionScreen::current();
    QStringList names;
    for (const XRSelectionScreen& screen : screens)
        names << QStringLiteral("%1 %2").arg(screen.name, rectText(screen.frame));
    MVLog(kMVLogLevelInfo, "Creating selection windows:\n%s", qPrintable(names.join(QLatin1Char('\n'))));
    for (const XRSelectionScreen& screen : screens)
        m_screenSelectionWindows.push_back(XRScreenSelectionWindow::windowWithDelegate(this, this, screen));
}

void XRScreenSelectionController::releaseWindows()
{
    for (XRScreenSelectionWindow* window : m_screenSelectionWindows) {
        window->detach();
        window->hide();
        window->deleteLater();
    }
    m_screenSelectionWindows.clear();
    m_selectedScreenWindow = nullptr;
}

void XRScreenSelectionController::loadSelectionRectAndAspect()
{
    const double w = defaults().doubleForKey(kScreenSelectionWidth);
    const double h = defaults().doubleForKey(kScreenSelectionHeight);
    const QRectF stored = platform::KeyedUnarchiver::rectFromString(defaults().stringForKey(kScreenSelectionRect));
    const std::int32_t sizing = std::int32_t(defaults().integerForKey(kScreenSelectionSizing));
    std::vector<QRectF> frames;
    for (XRScreenSelectionWindow* window : m_screenSelectionWindows)
        frames.push_back(window->screenForSelection().frame);
    const QScreen* main = appkit::screenWithMenubar();
    const QRectF mainFrame = main ? appkit::screenFrame(main) : frames.front();
    const xrselection::RestoredSelection restored = xrselection::restoreSelection(w, h, stored, sizing, frames, mainFrame);
    if (restored.aspectWasReset) {
        defaults().setValue(kScreenSelectionWidth, 16);
        defaults().setValue(kScreenSelectionHeight, 9);
    }
    m_selectedScreenWindow = m_screenSelectionWindows[std::size_t(restored.screenIndex)];
    setSelectionRect(restored.rect, restored.aspect, restored.sizing);
    selectScreenWindow(m_screenSelectionWindows[std::size_t(restored.screenIndex)]);
}

void XRScreenSelectionController::setSelectionRect(const QRectF& rect, QSizeF aspect, std::int32_t sizing)
{
    m_selectionRect = rect;
    m_selectionAspect = aspect.width() >= 1 && aspect.height() >= 1 ? aspect : QSizeF(16, 9);
    m_selectionSizing = sizing;
    if (XRScreenSelectionView* view = selectionView())
        view->setSelectionRect(m_selectionRect, m_selectionAspect, m_selectionSizing);
}

void XRScreenSelectionController::selectScreenWindow(XRScreenSelectionWindow* window)
{
    if (!window)
        return;
    const bool moved = m_selectedScreenWindow != window;
    m_selectedScreenWindow = window;
    if (m_controlWindow) {
        m_controlWindow->winId();
        window->winId();
        if (QWindow* handle = m_controlWindow->windowHandle())
            handle->setTransientParent(window->windowHandle());
        placeControlWindow(moved && m_controlWindow->isVisible());
    }
    window->selectionView()->setSelectionRect(m_selectionRect, m_selectionAspect, m_selectionSizing);
    for (XRScreenSelectionWindow* each : m_screenSelectionWindows)
        each->selectionView()->setIsChosen(each == window);
    if (m_controlWindow && m_controlWindow->isVisible()) {
        m_controlWindow->raise();
        if (!XRScreenSelectionControlWindow::holdsKeyboardByGrab())
            m_controlWindow->activateWindow();
    }
    const QSizeF size = window->screenForSelection().frame.size();
    QComboBox* presets = m_controlWindow ? m_controlWindow->selectionPresetsPopup : nullptr;
    if (presets) {
        const int index = presets->findText(QStringLiteral("1080p"));
        if (auto* view = qobject_cast<QListView*>(presets->view()); view && index >= 0)
            view->setRowHidden(index, size.width() < 1920 || size.height() < 1080);
    }
    updateWindowToShowRetinaOption();
}

void XRScreenSelectionController::placeControlWindow(bool animated)
{
    if (!m_controlWindow || !m_selectedScreenWindow)
        return;
    const XRSelectionScreen& screen = m_selectedScreenWindow->screenForSelection();
    m_controlWindow->adjustSize();
    const QSize size = m_controlWindow->size();
    const QRect area = screen.qtGeometry;
    const QPoint target(area.x() + area.width() / 2 + int(std::lround(40 / screen.devicePixelRatio)),
                        area.y() + (area.height() - size.height()) / 2);
    // Our own moves are not the user's: they choose no screen.
    if (animated) {
        auto* animation = new QPropertyAnimation(m_controlWindow, "pos", m_controlWindow);
        animation->setDuration(300);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setEndValue(target);
        m_placingControlWindow = true;
        connect(animation, &QObject::destroyed, this, [this] { m_placingControlWindow = false; });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else if (!area.contains(QRect(m_controlWindow->pos(), size)) || !m_controlWindow->isVisible()) {
        const bool placing = m_placingControlWindow;
        m_placingControlWindow = true;
        m_controlWindow->move(target);
        m_placingControlWindow = placing;
    }
    updateAreaUnderControlWindow();
}

void XRScreenSelectionController::selectFullscreen()
{
    if (!m_selectedScreenWindow)
        return;
    setSelectionRect(QRectF(QPointF(0, 0), m_selectedScreenWindow->screenForSelection().frame.size()), m_selectionAspect,
                     XRSelectionSizingFree);
    resetInterfaceForSelectionSizing();
}

void XRScreenSelectionController::setSizeToPreset(int tag)
{
    if (!m_selectedScreenWindow)
        return;
    setSelectionRect(xrselection::presetRect(tag, m_selectedScreenWindow->screenForSelection().frame.size()),
                     m_selectionAspect, XRSelectionSizingFree);
    resetInterfaceForSelectionSizing();
}

void XRScreenSelectionController::setSizeFromFields()
{
    const double width = m_controlWindow->widthField->text().toInt();
    const double height = m_controlWindow->heightField->text().toInt();
    if (m_selectionSizing == XRSelectionSizingAspectRatio) {
        m_selectionAspect = QSizeF(std::max(width, 1.0), std::max(height, 1.0));
    } else if (m_selectionSizing == XRSelectionSizingFree) {
        m_selectionRect.setSize(QSizeF(std::max(width, double(MIN_SELECTION_WIDTH)), std::max(height, double(MIN_SELECTION_HEIGHT))));
    }
    setSelectionRect(m_selectionRect, m_selectionAspect, m_selectionSizing);
}

void XRScreenSelectionController::setPositionFromFields_ThisIsAppleScript()
{
    // The point picks the screen as a global point and is then applied within that screen.
    const QPointF origin(m_controlWindow->xField->text().toInt(), m_controlWindow->yField->text().toInt());
    for (XRScreenSelectionWindow* window : m_screenSelectionWindows)
        if (xrgeometry::contains(window->screenForSelection().frame, origin) && window != m_selectedScreenWindow)
            selectScreenWindow(window);
    // The fields show global numbers, so the area lands where typed on whichever screen was chosen.
    const QPointF local = origin - m_selectedScreenWindow->screenForSelection().frame.topLeft();
    setSelectionRect(QRectF(local, m_selectionRect.size()), m_selectionAspect, m_selectionSizing);
}

void XRScreenSelectionController::selectionSizingChanged()
{
    m_selectionSizing = selectedData(m_controlWindow->selectionTypePopup, 0);
    if (m_selectionSizing == XRSelectionSizingAspectRatio)
        m_selectionAspect = QSizeF(16, 9);
    setSelectionRect(m_selectionRect, m_selectionAspect, m_selectionSizing);
    resetInterfaceForSelectionSizing();
}

void XRScreenSelectionController::retinaChanged()
{
    defaults().setValue(kRecordFullRetinaResolution, m_controlWindow->retinaCheckbox->isChecked());
    updateCapturedResolutionField();
}

void XRScreenSelectionController::recordingScaleChanged()
{
    const auto [value, tag] = xrselection::captureScaleForTag(selectedData(m_controlWindow->captureScalePopup, 100));
    defaults().setValue(kCaptureScale, value);
    selectItemWithData(m_controlWindow->captureScalePopup, tag);
    updateRecordingScalePopupTitle();
    updateCapturedResolutionField();
}

void XRScreenSelectionController::changeRecordingTimer()
{
    hideScreenSelectionWindows();
    const std::optional<TimerChoice> choice = m_panels.runTimerPanel ? m_panels.runTimerPanel() : std::nullopt;
    if (choice) {
        m_startRecordingAt = choice->startRecordingAt;
        m_stopRecordingAfter = choice->stopRecordingAfter;
        okButton();
    } else {
        m_startRecordingAt = QDateTime();
        m_stopRecordingAfter = 0;
        cancelButton();
    }
}

void XRScreenSelectionController::recordFullscreenAfter()
{
    hideScreenSelectionWindows();
    const std::optional<DelayChoice> choice = m_panels.runDelayPanel ? m_panels.runDelayPanel() : std::nullopt;
    if (choice) {
        m_recordingDelayOption = choice->delayOption;
        m_recordingDelayDisplayID = choice->displayID;
        // The recorders are set up from the confirmed area before the wait begins: the chosen screen, whole,
        // must be that area, or the recording after the delay holds the proposed area instead.
        for (XRScreenSelectionWindow* window : m_screenSelectionWindows)
            if (window->displayID() == choice->displayID) {
                selectScreenWindow(window);
                break;
            }
        selectFullscreen();
        okButton();
    } else {
        m_recordingDelayOption = 0;
        m_recordingDelayDisplayID = 0;
        cancelButton();
    }
}

void XRScreenSelectionController::recordWithTessaroRemote()
{
    m_recordingDelayOption = 1000;
    m_recordingDelayDisplayID = 0;
    okButton();
}

void XRScreenSelectionController::menuWillOpen()
{
    m_controlWindow->recordWithRemoteItem->setVisible(defaults().boolForKey(QStringLiteral("remoteControlEnabled")));
}

void XRScreenSelectionController::screenSelectionViewAskedToBeChosen(XRScreenSelectionView* view)
{
    for (XRScreenSelectionWindow* window : m_screenSelectionWindows)
        if (window->selectionView() == view)
            selectScreenWindow(window);
}

void XRScreenSelectionController::screenSelectionViewRectChanged(XRScreenSelectionView* view, const QRectF& rect)
{
    if (view != selectionView())
        return;
    m_selectionRect = rect;
    if (m_controlWindow) {
        // The position fields read as they are typed: the area's global origin.
        const QPointF origin = rect.topLeft() + view->screen().frame.topLeft();
        m_controlWindow->xField->setText(QString::number(qint64(std::floor(origin.x()))));
        m_controlWindow->yField->setText(QString::number(qint64(std::floor(origin.y()))));
        if (m_selectionSizing == XRSelectionSizingAspectRatio) {
            m_controlWindow->widthField->setText(QString::number(qint64(m_selectionAspect.width())));
            m_controlWindow->heightField->setText(QString::number(qint64(m_selectionAspect.height())));
        } else if (m_selectionSizing == XRSelectionSizingFree) {
            m_controlWindow->widthField->setText(QString::number(qint64(rect.width())));
            m_controlWindow->heightField->setText(QString::number(qint64(rect.height())));
        }
    }
    updateCapturedResolutionField();
    updateWindowToShowRetinaOption();
}

void XRScreenSelectionController::screenSelectionViewDidEnd(XRScreenSelectionView*, int action, const QRectF& rect)
{
    m_selectionRect = rect;
    doneWithAction(action);
}

void XRScreenSelectionController::screenSelectionWindowDidMove(XRScreenSelectionWindow* window)
{
    MVLog(kMVLogLevelInfo, "Screen selection window %p moved to %s, Screen frame: %s", static_cast<void*>(window),
          qPrintable(rectText(QRectF(window->geometry()))), qPrintable(rectText(window->screenForSelection().frame)));
    repositionWindow(window);
}

void XRScreenSelectionController::repositionWindow(XRScreenSelectionWindow* window)
{
    const QRect wanted = window->screenForSelection().qtGeometry;
    if (window->geometry() == wanted || !window->isVisible())
        return;
    if (window->didResetPositionOnce()) {
        MVLog(kMVLogLevelInfo, "Already moved window %p back to the right screen once.", static_cast<void*>(window));
        return;
    }
    MVLog(kMVLogLevelInfo, "Moving window %p back to the right screen: %s", static_cast<void*>(window),
          qPrintable(rectText(window->screenForSelection().frame)));
    window->setDidResetPositionOnce(true);
    window->setGeometry(wanted);
}

void XRScreenSelectionController::screenSelectionWindowWasClosed(QWidget*)
{
    doneWithAction(0);
}

void XRScreenSelectionController::updateAreaUnderControlWindow()
{
    const bool shown = m_controlWindow && m_controlWindow->isVisible();
    for (XRScreenSelectionWindow* window : m_screenSelectionWindows)
        window->selectionView()->setCoveringWindowGeometry(
            shown && window == m_selectedScreenWindow ? m_controlWindow->frameGeometry() : QRect());
}

void XRScreenSelectionController::controlWindowDidChangeScreen()
{
    updateAreaUnderControlWindow();
    // The user dragged the control window to another screen to record there.
    if (!m_controlWindow || m_fading || m_placingControlWindow)
        return;
    const QPoint centre = m_controlWindow->geometry().center();
    for (XRScreenSelectionWindow* window : m_screenSelectionWindows)
        if (window->screenForSelection().qtGeometry.contains(centre) && window != m_selectedScreenWindow) {
            selectScreenWindow(window);
            return;
        }
}

void XRScreenSelectionController::screenDisconnected(const QString& name)
{
    auto it = std::find_if(m_screenSelectionWindows.begin(), m_screenSelectionWindows.end(),
                           [&](XRScreenSelectionWindow* w) { return w->screenForSelection().name == name; });
    if (it == m_screenSelectionWindows.end())
        return;
    XRScreenSelectionWindow* gone = *it;
    const bool wasChosen = gone == m_selectedScreenWindow;
    const QRectF global = globalSelectionRect();
    m_screenSelectionWindows.erase(it);
    if (wasChosen)
        m_selectedScreenWindow = nullptr;
    gone->detach();
    gone->hide();
    gone->deleteLater();
    if (m_screenSelectionWindows.empty()) {
        doneWithAction(0);
        return;
    }
    if (!wasChosen)
        return;
    // As restoring does: the screen holding the area's corner, else the first screen with the area unchanged.
    std::vector<QRectF> frames;
    for (XRScreenSelectionWindow* window : m_screenSelectionWindows)
        frames.push_back(window->screenForSelection().frame);
    const xrselection::RestoredSelection restored =
        xrselection::restoreSelection(m_selectionAspect.width(), m_selectionAspect.height(), global, m_selectionSizing,
                                      frames, frames.front());
    m_selectionRect = restored.rect;
    selectScreenWindow(m_screenSelectionWindows[std::size_t(restored.screenIndex)]);
}

void XRScreenSelectionController::fade(double from, double to, bool easeInOut)
{
    // A blocked GUI thread paints nothing: the fade runs a local loop that lets no user input through.
    if (m_fading || m_fadeSeconds <= 0) {
        for (XRScreenSelectionWindow* window : m_screenSelectionWindows)
            window->setWindowOpacity(to);
        return;
    }
    m_fading = true;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer frames;
    frames.setInterval(16);
    const QEasingCurve curve(easeInOut ? QEasingCurve::InOutQuad : QEasingCurve::Linear);
    connect(&frames, &QTimer::timeout, &loop, [&] {
        const double t = std::min(1.0, clock.elapsed() / (m_fadeSeconds * 1000));
        const double value = from + (to - from) * curve.valueForProgress(t);
        for (XRScreenSelectionWindow* window : m_screenSelectionWindows)
            window->setWindowOpacity(value);
        if (t >= 1.0)
            loop.quit();
    });
    frames.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_fading = false;
}

void XRScreenSelectionController::fadeInSelectionWindows()
{
    // Where the control window is override-redirect like them, the compositor stacks it by the order of mapping:
    // it maps again after them (every caller shows it once they have faded in).
    if (m_controlWindow && XRScreenSelectionControlWindow::holdsKeyboardByGrab())
        m_controlWindow->hide();
    for (XRScreenSelectionWindow* window : m_screenSelectionWindows) {
        if (window == m_selectedScreenWindow)
            window->selectionView()->hideSelection();
        window->setWindowOpacity(0.0);
        window->showOverScreen();
        window->raise();
    }
    m_fadingOut = false;
    fade(0.0, 1.0, true);
    if (XRScreenSelectionView* view = selectionView())
        view->showSelectionWithAnimation();
    m_selectionWindowsAreShown = true;
}

void XRScreenSelectionController::fadeOutSelectionWindows()
{
    if (!m_selectionWindowsAreShown)
        return;
    m_fadingOut = true;
    fade(1.0, 0.0, false);
    for (XRScreenSelectionWindow* window : m_screenSelectionWindows)
        window->hide();
    m_fadingOut = false;
    m_selectionWindowsAreShown = false;
}

void XRScreenSelectionController::resetInterfaceForSelectionSizing()
{
    if (!m_controlWindow)
        return;
    m_controlWindow->widthSuffixField->setVisible(m_selectionSizing != XRSelectionSizingAspectRatio);
    m_controlWindow->heightSuffixField->setVisible(m_selectionSizing != XRSelectionSizingAspectRatio);
    selectItemWithData(m_controlWindow->selectionTypePopup, m_selectionSizing);
    screenSelectionViewRectChanged(selectionView(), m_selectionRect);
}

void XRScreenSelectionController::hideScreenSelectionWindows()
{
    fadeOutSelectionWindows();
    if (m_controlWindow)
        m_controlWindow->hide();
}

void XRScreenSelectionController::showScreenSelectionWindows()
{
    fadeInSelectionWindows();
    if (m_controlWindow) {
        m_controlWindow->show();
        if (!XRScreenSelectionControlWindow::holdsKeyboardByGrab())
            m_controlWindow->activateWindow();
        m_controlWindow->raise();
    }
    updateAreaUnderControlWindow();
}

void XRScreenSelectionController::nudgeSelection(QKeyEvent* event)
{
    // The chosen view moves the area as it does for the arrows it gets itself.
    if (XRScreenSelectionView* view = selectionView()) {
        QKeyEvent forwarded(QEvent::KeyPress, event->key(), event->modifiers());
        QCoreApplication::sendEvent(view, &forwarded);
    }
}

void XRScreenSelectionController::updateCapturedResolutionField()
{
    if (!m_controlWindow || !m_selectedScreenWindow)
        return;
    const XRSelectionScreen& chosen = m_selectedScreenWindow->screenForSelection();
    XRScreen screen;
    screen.displayID = chosen.displayID;
    screen.frame = chosen.frame;
    // The engine's points are X pixels: one backing pixel per point.
    screen.backingScaleFactor = 1.0;
    const QRectF global = globalSelectionRect();
    const bool retina = defaults().boolForKey(kRecordFullRetinaResolution);
    const double scale = XRScreenRecordingOptions::calculateActualCaptureScale(screen, global, retina,
                                                                               defaults().doubleForKey(kCaptureScale));
    const XRCaptureRect capture = XRScreenRecordingOptions::calculateCaptureRect(screen, global, retina, scale);
    m_controlWindow->resolutionField->setText(QStringLiteral("%1 × %2 pixels")
                                                  .arg(qint64(capture.captureRectInScreenBacking.width()))
                                                  .arg(qint64(capture.captureRectInScreenBacking.height())));
}

void XRScreenSelectionController::updateWindowToShowRetinaOption()
{
    // X11 has one backing pixel per point, so the checkbox never shows there.
    if (m_controlWindow)
        m_controlWindow->retinaCheckbox->setVisible(false);
}

void XRScreenSelectionController::restoreRecordingScaleFromPreferences()
{
    const int tag = xrselection::captureScaleTag(defaults().doubleForKey(kCaptureScale));
    QComboBox* popup = m_controlWindow->captureScalePopup;
    if (popup->findData(tag) < 0)
        popup->addItem(QStringLiteral("%1%").arg(tag), tag);
    selectItemWithData(popup, tag);
    updateRecordingScalePopupTitle();
}

void XRScreenSelectionController::updateRecordingScalePopupTitle()
{
    QComboBox* popup = m_controlWindow->captureScalePopup;
    const int tag = selectedData(popup, 100);
    popup->setItemText(popup->currentIndex(), xrselection::captureScaleTitle(tag, popup->currentText()));
}

void XRScreenSelectionController::doneWithAction(int action)
{
    if (!m_completionHandler)
        return;
    std::function<void(bool)> completion = std::move(m_completionHandler);
    m_completionHandler = nullptr;
    if (XRScreenSelectionView* view = selectionView())
        view->stopAnimation();
    if (m_controlWindow) {
        if (QWindow* handle = m_controlWindow->windowHandle())
            handle->setTransientParent(nullptr);
        m_controlWindow->hide();
        m_controlWindow->setWindowOpacity(0.0);
    }
    fadeOutSelectionWindows();

    const QRectF global = globalSelectionRect();
    bool answer = action == 1;
    if (global.width() < MIN_SELECTION_WIDTH || global.height() < MIN_SELECTION_HEIGHT) {
        answer = false;
    } else {
        platform::Error error;
        // Without the area the recording controller would record the previous one.
        if (!defaults().setValue(kScreenSelectionRect, rectText(global), &error)) {
            MVLog(kMVLogLevelError, "XRScreenSelectionController: Could not store the selection: %s",
                  qPrintable(error.description()));
            if (answer && m_presentError)
                m_presentError(error);
            answer = false;
        } else {
            defaults().setValue(kScreenSelectionWidth, qint64(m_selectionAspect.width()));
            defaults().setValue(kScreenSelectionHeight, qint64(m_selectionAspect.height()));
            defaults().setValue(kScreenSelectionSizing, m_selectionSizing);
            if (answer && m_options) {
                m_options->setStartRecordingAt(m_startRecordingAt);
                m_options->setStopRecordingAfter(m_stopRecordingAfter);
                if (m_recordingDelayOption != 0) {
                    m_options->setRecordingDelayOption(m_recordingDelayOption);
                    m_options->setRecordingDelayDisplayID(m_recordingDelayDisplayID);
                }
            }
        }
    }
    QObject::disconnect(m_screenRemovedConnection);
    releaseWindows();
    completion(answer);
}
