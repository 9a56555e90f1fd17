#pragma once

#include "platform/NotificationCenter.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QStackedWidget;
class QToolButton;
class XRCapturedMovie;
class XRCapturedMovieCrop;
class XRFrameCompositorOptions;
class XRMovieOptionsViewController;
class XRCropOptionsViewController;
class XREmblemOptionsViewController;

// The sidebar in which the selected recording is dressed: one option pane at a time under a switch with one
// segment per pane (Audio without audio and Camera without a camera left out), every pane's change passed up,
// and the compositor options the preview and the exports render with.
class XRMovieOptionsAreaViewController : public QWidget
{
    Q_OBJECT
public:
    explicit XRMovieOptionsAreaViewController(QWidget* parent = nullptr);
    ~XRMovieOptionsAreaViewController() override;

    void setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie);
    const std::shared_ptr<XRCapturedMovie>& selectedMovie() const { return m_selectedMovie; }
    // Null without a selected recording. A follow-the-cursor crop whose movement is not calculated yet renders
    // uncropped, and the calculation is asked for (never run here).
    std::shared_ptr<XRFrameCompositorOptions> compositorOptions();
    void setMovementNeededHandler(std::function<void(std::shared_ptr<XRCapturedMovie>, std::shared_ptr<XRCapturedMovieCrop>)> handler)
    {
        m_movementNeeded = std::move(handler);
    }

    void optionsDidChange();
    void audibleOptionsDidChange();
    void switchToCropOptions();
    void switchToEmblemOptions();
    void switchChanged(int segment);

    XRCropOptionsViewController* cropOptionsViewController() const { return m_crop; }
    XREmblemOptionsViewController* emblemOptionsViewController() const { return m_emblem; }
    template <typename T>
    T* pane() const
    {
        for (auto* p : m_panes)
            if (auto* t = qobject_cast<T*>(p))
                return t;
        return nullptr;
    }
    // The identifiers of the present panes in switch order, and the shown one (empty when collapsed).
    QStringList segmentIdentifiers() const;
    QString shownPaneIdentifier() const;
    QToolButton* segmentButton(int index) const;

signals:
    void capturedMovieOptionsDidChange(const std::shared_ptr<XRCapturedMovie>& movie);
    void capturedMovieAudibleOptionsDidChange(const std::shared_ptr<XRCapturedMovie>& movie);
    void changeTrimmingRequested();

private:
    void rebuildSegments();
    void showPane(XRMovieOptionsViewController* pane);

    std::vector<XRMovieOptionsViewController*> m_panes;  // in table order
    std::vector<XRMovieOptionsViewController*> m_present;
    XRCropOptionsViewController* m_crop;
    XREmblemOptionsViewController* m_emblem;
    QWidget* m_switch;
    QButtonGroup* m_group;
    QStackedWidget* m_stack;
    QWidget* m_stackScroll = nullptr;
    platform::ObserverToken m_styleObserver;
    XRMovieOptionsViewController* m_shown = nullptr;
    bool m_collapsed = false;
    std::shared_ptr<XRCapturedMovie> m_selectedMovie;
    std::function<void(std::shared_ptr<XRCapturedMovie>, std::shared_ptr<XRCapturedMovieCrop>)> m_movementNeeded;
};
