#pragma once

// Base of the views the main window shows (the recording view, the movies view) and of the about view. A
// subclass builds its view in makeView() and says how big it wants to be, whether it may be resized, which
// appearance it wants and whether it draws under the title bar; the window controller tells it when it is put
// into the window, taken out, or when the window becomes key.
//
// Main thread only.

#include "appkit/MVHierarchalViewController.h"

#include <QColor>
#include <QSize>
#include <QString>

#include <optional>

namespace appkit {
class WindowController;
}

class XRViewController : public appkit::MVRespondingViewController
{
    Q_OBJECT
public:
    enum class Appearance {
        None,   // follow the window
        Light,
        Dark,
    };

    explicit XRViewController(QObject* parent = nullptr);
    ~XRViewController() override;

    // The view, built on first use (loadView, then viewDidLoad).
    QWidget* loadedView();
    bool isViewLoaded() const { return view() != nullptr; }

    // The identifier the main window switches by ("recording", "compression").
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }

    // Both the view's size right after it was built, unless a subclass says otherwise.
    virtual QSize minimumSize();
    virtual QSize desiredSize();
    virtual bool isResizable() const { return false; }
    virtual Appearance appearance() const { return Appearance::None; }
    // The colour behind the title-bar area; none leaves the window's own.
    virtual std::optional<QColor> toolbarBackgroundColor() const { return std::nullopt; }
    bool useFullSizeContentView() const { return m_useFullSizeContentView; }

    // The window the view is in, and that window's controller; null while the view is in none.
    QWidget* window() const;
    appkit::WindowController* windowController() const;

    // Called after the view was put into `window`.
    virtual void willBeDisplayedInWindow(QWidget* window, double fullSizeContentToolbarHeight);
    // Called before the view leaves its window.
    virtual void willBeRemoved();
    virtual void windowDidBecomeKey();

protected:
    // Builds the view; the base gives an empty widget.
    virtual QWidget* makeView();
    virtual void viewDidLoad() {}
    void setUseFullSizeContentView(bool use) { m_useFullSizeContentView = use; }

private:
    void loadView();

    QSize mMinimumViewSize;
    bool m_useFullSizeContentView = false;
    QString m_identifier;
};
