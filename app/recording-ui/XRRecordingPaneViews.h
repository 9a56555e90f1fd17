#pragma once

// The small views the record pane is built from: the sidebar, section and title-area backgrounds, a pop-up that
// acts on mouse down, and the options button with its hovering indicator, a small picture that points at the
// button. They read no settings; they draw and react to the mouse. Main thread only.

#include <QComboBox>
#include <QMenu>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QMenu;
class QPropertyAnimation;

// The pictures the pane shows, drawn at `devicePixelRatio`: "inline_error", "HoveringIndicator",
// "InputPermissionGiven", "InputPermissionNotGiven". A null image for other names.
QImage XRRecordingPaneImage(const QString& name, qreal devicePixelRatio = 1.0);

// A sidebar or section background: an optional hairline along the bottom. Setting showsSeparator does not
// redraw by itself.
class XRRecordingViewSectionView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool showsSeparator() const { return m_showsSeparator; }
    void setShowsSeparator(bool shows) { m_showsSeparator = shows; }
    bool mouseDownCanMoveWindow() const { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_showsSeparator = false;
};

class XRRecordingViewSidebarView : public XRRecordingViewSectionView
{
    Q_OBJECT
public:
    using XRRecordingViewSectionView::XRRecordingViewSectionView;
};

// The title area: two hairlines along its bottom, over opaque grey 0.945 in a light appearance. Dragging it moves
// the window.
class XRRecordingViewTitlebarView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool mouseDownCanMoveWindow() const { return true; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// A pop-up that, while enabled, sends `pressed` on mouse down instead of opening its list; dragging and releasing
// do nothing, and a disabled one ignores clicks.
class XRClickablePopup : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

signals:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class XRIndicatorImageView;

// The hovering indicator: a frameless tool window, transient for the window it points into, showing
// "HoveringIndicator". A click on the picture detaches it.
class XRIndicatorWindow : public QWidget
{
    Q_OBJECT
public:
    // The point of the picture that lands on the attachment point: (55, 33) from its top left.
    static constexpr QPoint kHotSpot{55, 33};

    XRIndicatorWindow();
    ~XRIndicatorWindow() override;

    // Places the indicator at `point` (in `parent`'s coordinates) minus the hot spot, fully transparent. Nothing
    // happens when `parent` already holds it.
    void attachIndicatorWindow(QWidget* parent, QPoint point);
    // Shows it and fades it in.
    void displayIndicatorWindow();
    void detachIndicatorWindow();
    QWidget* parentWindow() const { return m_parent; }

private:
    XRIndicatorImageView* m_image;
    QPointer<QWidget> m_parent;
    QPropertyAnimation* m_fade;
};

class XRIndicatorImageView : public QWidget
{
    Q_OBJECT
public:
    explicit XRIndicatorImageView(XRIndicatorWindow* window);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    XRIndicatorWindow* m_window;
};

// The options button: a press opens its menu 8 pixels below it, with the button shown pressed until the menu
// closes; indicateMenu() points the hovering indicator at it.
class XRRecordingOptionsButton : public QPushButton
{
    Q_OBJECT
public:
    explicit XRRecordingOptionsButton(QWidget* parent = nullptr);
    ~XRRecordingOptionsButton() override;

    void setOptionsMenu(QMenu* menu) { m_menu = menu; }
    QMenu* optionsMenu() const { return m_menu; }
    XRIndicatorWindow* indicatorWindow() const { return m_indicator; }

public slots:
    void indicateMenu();
    // Only while enabled.
    void openMenu();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    QPointer<QMenu> m_menu;
    XRIndicatorWindow* m_indicator = nullptr;
};
