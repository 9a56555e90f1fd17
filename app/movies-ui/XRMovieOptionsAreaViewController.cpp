#include "app/movies-ui/XRMovieOptionsAreaViewController.h"

#include "app/compositing/compositor/XRFrameCompositorOptions.h"
#include "app/compositing/visualizers/XRVisualizerStyleManager.h"
#include "app/movies-ui/XRCropOptionsViewController.h"
#include "app/movies-ui/XRMovieOptionPanes.h"
#include "app/movies-ui/XRMoviesUISupport.h"
#include "app/store/library/XRCapturedMovie.h"
#include "platform/Log.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

struct PaneInfo {
    const char* identifier;
    const char* label;
    const char* toolTip;
};
// The switch's segments: short labels stand where the platform has icons.
constexpr PaneInfo kPanes[] = {
    {"input", "Input", "Mouse & Keyboard"}, {"camera", "Camera", "Camera"},
    {"emblem", "Emblem", "Emblem"},         {"brightness", "Light", "Brightness"},
    {"crop", "Crop", "Crop"},               {"audio", "Audio", "Audio"},
    {"time", "Time", "Trimming & Timelapse"}, {"info", "Info", "Movie Info"},
};

const PaneInfo& infoFor(const QString& identifier)
{
    for (const PaneInfo& info : kPanes)
        if (identifier == QLatin1String(info.identifier))
            return info;
    return kPanes[7];
}

}  // namespace

XRMovieOptionsAreaViewController::XRMovieOptionsAreaViewController(QWidget* parent)
    : QWidget(parent), m_switch(new QWidget(this)), m_group(new QButtonGroup(this)), m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("XRMovieOptionsAreaViewController"));
    setPalette(xrmovies::darkPalette());
    setAutoFillBackground(true);
    auto* time = new XRTimeOptionsViewController;
    m_crop = new XRCropOptionsViewController;
    m_emblem = new XREmblemOptionsViewController;
    m_panes = {new XRMouseKeyboardOptionsViewController, new XRCameraOptionsViewController, m_emblem,
               new XRBrightnessOptionsViewController, m_crop, new XRAudioOptionsViewController, time,
               new XRInfoOptionsViewController};
    for (auto* pane : m_panes) {
        pane->setArea(this);
        m_stack->addWidget(pane);
    }
    connect(time, &XRTimeOptionsViewController::changeTrimmingRequested, this,
            &XRMovieOptionsAreaViewController::changeTrimmingRequested);
    auto* switchLayout = new QHBoxLayout(m_switch);
    switchLayout->setContentsMargins(0, 0, 0, 0);
    switchLayout->setSpacing(0);
    m_group->setExclusive(false);
    connect(m_group, &QButtonGroup::idClicked, this, &XRMovieOptionsAreaViewController::switchChanged);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(m_stack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_stack->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_switch);
    layout->addWidget(scroll, 1);
    m_stackScroll = scroll;
    for (auto* pane : m_panes) {
        pane->setPalette(xrmovies::darkPalette());
        pane->loadUserSelectedDefaults();
    }
    rebuildSegments();
    showPane(m_panes.back());
    m_styleObserver = platform::NotificationCenter::defaultCenter().addObserver(
        XRVisualizerStyleDidChangeNotificationName, nullptr, [this](const platform::Notification& n) {
            const QString type = n.userInfo().value(QStringLiteral("type")).toString();
            const QString uuid = n.userInfo().value(QStringLiteral("uuid")).toString();
            QMetaObject::invokeMethod(this, [this, type, uuid] {
                if (!type.isEmpty() && !uuid.isEmpty() && m_selectedMovie &&
                    m_selectedMovie->options()->usesVisualizerStyleWithID(uuid, type))
                    optionsDidChange();
            }, Qt::QueuedConnection);
        });
}

XRMovieOptionsAreaViewController::~XRMovieOptionsAreaViewController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(m_styleObserver);
}

void XRMovieOptionsAreaViewController::setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie)
{
    m_selectedMovie = movie;
    for (const char* id : {"input", "emblem", "brightness", "crop", "audio", "camera", "time", "info"})
        for (auto* pane : m_panes)
            if (pane->identifier() == QLatin1String(id))
                pane->setSelectedMovie(movie);
    auto* noted = m_shown;
    rebuildSegments();
    const bool stillPresent = std::find(m_present.begin(), m_present.end(), noted) != m_present.end();
    const bool collapsed = m_collapsed;
    showPane(stillPresent && noted ? noted : m_panes.back());
    if (collapsed) {
        m_collapsed = true;
        m_stackScroll->hide();
    }
}

void XRMovieOptionsAreaViewController::rebuildSegments()
{
    for (QAbstractButton* b : m_group->buttons()) {
        m_group->removeButton(b);
        delete b;
    }
    m_present.clear();
    for (auto* pane : m_panes) {
        if (pane->identifier() == QLatin1String("audio") && !(m_selectedMovie && m_selectedMovie->hasAudio()))
            continue;
        if (pane->identifier() == QLatin1String("camera") && !(m_selectedMovie && m_selectedMovie->hasCamera()))
            continue;
        m_present.push_back(pane);
    }
    for (std::size_t i = 0; i < m_present.size(); ++i) {
        const PaneInfo& info = infoFor(m_present[i]->identifier());
        auto* button = new QToolButton(m_switch);
        button->setObjectName(QStringLiteral("segment-") + QLatin1String(info.identifier));
        button->setText(QString::fromLatin1(info.label));
        button->setToolTip(QString::fromLatin1(info.toolTip));
        button->setCheckable(true);
        // The style draws a checked segment a shade off the others in the dark palette: the accent shows which.
        connect(button, &QAbstractButton::toggled, button, [button](bool on) {
            button->setPalette(on ? xrmovies::chosenSegmentPalette() : xrmovies::darkPalette());
        });
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumWidth(0);
        QFont font = button->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        button->setFont(font);
        m_switch->layout()->addWidget(button);
        m_group->addButton(button, int(i));
    }
}

void XRMovieOptionsAreaViewController::showPane(XRMovieOptionsViewController* pane)
{
    if (m_shown && m_shown != pane)
        m_shown->paneWillDisappear();
    m_shown = pane;
    m_collapsed = false;
    m_stack->setCurrentWidget(pane);
    m_stackScroll->show();
    const auto it = std::find(m_present.begin(), m_present.end(), pane);
    const int index = it == m_present.end() ? -1 : int(it - m_present.begin());
    for (QAbstractButton* b : m_group->buttons())
        b->setChecked(m_group->id(b) == index);
}

void XRMovieOptionsAreaViewController::switchChanged(int segment)
{
    if (segment < 0 || segment >= int(m_present.size()))
        return;
    auto* pane = m_present[segment];
    if (pane == m_shown && !m_collapsed) {
        // A click on the shown pane's segment collapses the area.
        m_collapsed = true;
        m_stackScroll->hide();
        for (QAbstractButton* b : m_group->buttons())
            b->setChecked(false);
        return;
    }
    showPane(pane);
}

void XRMovieOptionsAreaViewController::switchToCropOptions()
{
    showPane(m_crop);
}

void XRMovieOptionsAreaViewController::switchToEmblemOptions()
{
    showPane(m_emblem);
}

QStringList XRMovieOptionsAreaViewController::segmentIdentifiers() const
{
    QStringList ids;
    for (auto* pane : m_present)
        ids << pane->identifier();
    return ids;
}

QString XRMovieOptionsAreaViewController::shownPaneIdentifier() const
{
    return m_collapsed || !m_shown ? QString() : m_shown->identifier();
}

QToolButton* XRMovieOptionsAreaViewController::segmentButton(int index) const
{
    return qobject_cast<QToolButton*>(m_group->button(index));
}

void XRMovieOptionsAreaViewController::optionsDidChange()
{
    if (m_selectedMovie)
        emit capturedMovieOptionsDidChange(m_selectedMovie);
}

void XRMovieOptionsAreaViewController::audibleOptionsDidChange()
{
    if (m_selectedMovie)
        emit capturedMovieAudibleOptionsDidChange(m_selectedMovie);
}

std::shared_ptr<XRFrameCompositorOptions> XRMovieOptionsAreaViewController::compositorOptions()
{
    if (!m_selectedMovie)
        return nullptr;
    const auto options = m_selectedMovie->options();
    auto result = std::make_shared<XRFrameCompositorOptions>();
    if (options->videoOptions())
        result->setUserGammaValue(options->videoOptions()->userGammaValue());
    result->setMouseOptions(options->mouseOptions());
    result->setKeyboardOptions(options->keyboardOptions());
    result->setCameraOptions(options->cameraOptions());
    result->setEmblemOptions(options->emblemOptions());
    auto crop = options->crop();
    result->setCrop(crop);
    if (crop && m_selectedMovie->cropRequiresMovement(*crop)) {
        auto movement = m_selectedMovie->movementForCrop(*crop);
        if (movement) {
            result->setCropMovement(movement);
        } else {
            // Never calculated here: render uncropped now and let the sheet calculate it, then re-render.
            MVLog(kMVLogLevelError, "The crop movement of %s is not calculated yet; rendering uncropped",
                  qPrintable(m_selectedMovie->name()));
            result->setCrop(XRCapturedMovieCrop::noCrop());
            if (m_movementNeeded)
                m_movementNeeded(m_selectedMovie, crop);
        }
    }
    return result;
}
