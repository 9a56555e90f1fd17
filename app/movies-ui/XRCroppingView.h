#pragma once

#include "app/store/model/XRCapturedMovieCrop.h"

#include <QElapsedTimer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <memory>

class XRCroppingViewDelegate
{
public:
    virtual ~XRCroppingViewDelegate() = default;
    virtual void croppingViewDidChangeCrop() = 0;
};

// Lets the user draw a recording's crop over the preview: everything outside the crop dimmed, an accent border
// with eight handles, corner marks while nothing is cropped; drag inside to move (after 20 points or 1 s), drag
// a handle to resize (Alt about the centre, Shift keeping the frame's aspect ratio), double-click to reset. Every
// change goes to the delegate. The view's numbers count y up; the crop is in recorded pixels from the lower left.
class XRCroppingView : public QWidget
{
    Q_OBJECT
public:
    explicit XRCroppingView(QWidget* parent = nullptr);

    void setFullSize(QSize size) { m_fullSize = size; update(); }
    QSize fullSize() const { return m_fullSize; }
    // Copies; tells no delegate.
    void setCrop(const std::shared_ptr<XRCapturedMovieCrop>& crop);
    std::shared_ptr<XRCapturedMovieCrop> crop() const { return m_crop; }
    // Y up, in this view's coordinates.
    void setMovieRect(const QRectF& rect) { m_movieRect = rect; update(); }
    QRectF movieRect() const { return m_movieRect; }
    void setDelegate(XRCroppingViewDelegate* delegate) { m_delegate = delegate; }
    XRCroppingViewDelegate* delegate() const { return m_delegate; }

    QRectF cropRectInView() const;
    void changeCropRect(qint32 x, qint32 y, qint32 width, qint32 height);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    enum class Mode { None, Moving, Resizing };
    QPointF yUp(QPointF widgetPoint) const;
    QRectF toWidget(const QRectF& yUpRect) const;
    void dragTo(QPointF widgetPoint, Qt::KeyboardModifiers modifiers);
    XRCropRect startRect() const;

    std::shared_ptr<XRCapturedMovieCrop> m_crop = XRCapturedMovieCrop::noCrop();
    QRectF m_movieRect;
    QSize m_fullSize;
    XRCroppingViewDelegate* m_delegate = nullptr;
    Mode m_mode = Mode::None;
    std::uint32_t m_grabbedHandle = 0;
    XRCropRect m_dragStartRect;
    QPointF m_dragStartPoint;  // y up
    QElapsedTimer m_sinceMouseDown;
    bool m_moveBegun = false;
};
