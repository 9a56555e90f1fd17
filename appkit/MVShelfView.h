#pragma once

#include "platform/Image.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class QMenu;

// A view split into a shelf (a column at the left ending at the bottom in a control bar of small square buttons
// and a resize thumb with three grip lines) and a content view to its right, a one-point divider between them.
// The user resizes the shelf by dragging the thumb or the divider; a toggle slides it out to the left and back.
// Geometry counts y upwards from the bottom (the bar is at y 0).
//
// The delegate (not owned) is asked through whichever of these invokable methods it has:
//     double shelfSplitViewValidateWidth(appkit::MVShelfView*, double proposedWidth)  (can only raise the width)
//     void shelfSplitViewDidResize(appkit::MVShelfView*)                             (after every width change)
//     QMenu* menuForButton(appkit::MVShelfViewButton*, appkit::MVShelfViewButton*)    (for bar buttons without a menu)
// Main thread only.

namespace appkit {

class MVShelfViewButton;
class MVShelfViewButtonView;

class MVShelfView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double defaultShelfWidth() { return 200; }
    static constexpr double controlHeight() { return 22; }
    static constexpr double buttonWidth() { return 30; }
    static constexpr double thumbWidth() { return 15; }
    static constexpr double thumbLineSpacing() { return 2; }
    static constexpr double resizeBarEffectiveWidth() { return 1; }
    // What a press hit: nothing, the thumb, the divider.
    enum ControlPart { NoPart = 0, ThumbPart = 1, DividerPart = 2 };

    explicit MVShelfView(QWidget* parent = nullptr);
    MVShelfView(const QRect& frame, QWidget* shelfView, QWidget* contentView, QWidget* parent = nullptr);

    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate);
    QWidget* shelfView() const { return m_shelfView; }
    // Owned; the old one is deleted.
    void setShelfView(QWidget* shelfView);
    QWidget* contentView() const { return m_contentView; }
    void setContentView(QWidget* contentView);
    double shelfWidth() const { return m_currentShelfWidth; }
    // At least the thumb's width (or the delegate's answer, when larger), at most half the view's width rounded up.
    void setShelfWidth(double width);
    QString autosaveName() const { return m_autosaveName; }
    void setAutosaveName(const QString& name) { m_autosaveName = name; }
    QColor shelfBackgroundColor() const { return m_shelfBackgroundColor; }
    void setShelfBackgroundColor(const QColor& color);
    bool isShelfVisible() const { return m_isShelfVisible; }
    // Slides the shelf in or out (blocking, a quarter of a second).
    void setShelfIsVisible(bool visible);
    MVShelfViewButtonView* buttonView() const { return m_buttonView; }

    // Frames counted y up.
    QRectF frameForShelfView(bool shown) const;
    QRectF frameForContentView(bool shown) const;
    QRectF controlRect() const { return m_controlRect; }
    QRectF resizeThumbRect() const { return m_resizeThumbRect; }
    QRectF resizeBarRect() const { return m_resizeBarRect; }
    int activeControlPart() const { return m_activeControlPart; }
    void adjustViews();

    // The control bar's background: white 0.97 with its lower half 0.9; 0.63 and 0.59 when active. `rect` is
    // counted y up in a painter flipped to match.
    static void drawControlBackground(QPainter& painter, const QRectF& rect, bool active);

public slots:
    void toggleShelf(QObject* sender = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class MVShelfViewButton;
    void place(QWidget* view, const QRectF& frame);
    QPointF yUp(QPointF point) const { return QPointF(point.x(), height() - point.y()); }
    void updateCursor(QPointF point);

    QPointer<QWidget> m_shelfView;
    QPointer<QWidget> m_contentView;
    QPointer<QObject> m_delegate;
    MVShelfViewButtonView* m_buttonView = nullptr;
    QString m_autosaveName;
    QColor m_shelfBackgroundColor;
    double m_currentShelfWidth = 0.0;
    bool m_isShelfVisible = false;
    QRectF m_controlRect;
    QRectF m_resizeThumbRect;
    QRectF m_resizeBarRect;
    int m_activeControlPart = NoPart;
    bool m_delegateValidatesWidth = false;
    bool m_tracking = false;
};

// The row of bar buttons.
class MVShelfViewButtonView : public QWidget
{
    Q_OBJECT
public:
    explicit MVShelfViewButtonView(QWidget* parent = nullptr);
    MVShelfView* shelfView() const { return m_shelfView; }
    void setShelfView(MVShelfView* shelfView) { m_shelfView = shelfView; }
    QList<MVShelfViewButton*> buttons() const;
    // Takes the button; it keeps its place from the row's lower left corner.
    void addButton(MVShelfViewButton* button);
    // 30 points each from the left while more than 30 points remain; later buttons keep their frames.
    void adjustButtons();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<MVShelfView> m_shelfView;
    QList<QPointer<MVShelfViewButton>> m_buttons;
};

// A bar button: its own image (an alternate one while Option is held), drawn on the bar's background; with
// `hasMenu` a press pops up its menu, or the shelf view's delegate's.
class MVShelfViewButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit MVShelfViewButton(QWidget* parent = nullptr);

    MVShelfView* shelfView() const { return m_shelfView; }
    void setShelfView(MVShelfView* shelfView) { m_shelfView = shelfView; }
    QByteArray alternateAction() const { return m_alternateAction; }
    void setAlternateAction(const QByteArray& action) { m_alternateAction = action; }
    platform::Image image() const { return m_image; }
    void setImage(const platform::Image& image);
    platform::Image alternateImage() const { return m_alternateImage; }
    void setAlternateImage(const platform::Image& image);
    QMenu* menu() const { return m_menu; }
    // A button given a menu has one from then on.
    void setMenu(QMenu* menu);
    bool hasMenu() const { return m_hasMenu || m_menu; }
    void setHasMenu(bool hasMenu) { m_hasMenu = hasMenu; }
    bool useAlternates() const { return m_useAlternates; }
    // The modifier keys changed: Option (Alt here) shows the alternate image.
    void flagsChanged(Qt::KeyboardModifiers modifiers);

    // Where an image of `imageSize` is drawn in a button `frame` (both y up): centred, the horizontal half
    // truncated and the vertical one rounded up; a larger image fills that side.
    static QRectF imageRectForFrame(QSizeF imageSize, const QRectF& frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<MVShelfView> m_shelfView;
    QByteArray m_alternateAction;
    platform::Image m_image;
    platform::Image m_alternateImage;
    QPointer<QMenu> m_menu;
    bool m_hasMenu = false;
    bool m_useAlternates = false;
};

// A strip that draws the control bar's background, for a matching bar elsewhere in a window.
class MVShelfAuxiliaryView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace appkit
