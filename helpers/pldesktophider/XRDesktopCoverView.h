#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

// The content of the desktop cover: a plain colour (black unless told otherwise) and, over it, an image centred
// and scaled down to fit when it is larger than the view, never up.
class XRDesktopCoverView : public QWidget
{
    Q_OBJECT
public:
    explicit XRDesktopCoverView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QImage image() const { return m_image; }
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return m_background; }

    // Where the image is drawn, in the view's coordinates.
    static QRectF imageRect(const QSizeF& imageSize, const QSizeF& viewSize);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QColor m_background = Qt::black;
};
