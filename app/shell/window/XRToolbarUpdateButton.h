#pragma once

// The update button of the main window's title-bar area: while an update check runs it animates a download
// icon that fills and drains (41 ticks of 1/30 s: 11 filling, 10 full, 10 draining, 10 empty); when an update
// is known it shows the filled icon in green. The animation runs only while the button is shown and checking.
//
// Main thread only.

#include <QIcon>
#include <QImage>
#include <QToolButton>

#include <array>
#include <memory>

class QTimer;

class XRToolbarUpdateButton : public QToolButton
{
    Q_OBJECT
public:
    static constexpr int kCycleLength = 41;
    static constexpr int kTickIntervalMs = 33;  // 1/30 s

    explicit XRToolbarUpdateButton(QWidget* parent = nullptr);
    ~XRToolbarUpdateButton() override;

    void setChecking(bool checking);
    bool isChecking() const { return m_checking; }

    void startCycling();
    void stopCycling();
    bool isCycling() const;
    // One tick of the animation.
    void cycle();

    // What the button shows: the fill level in tenths (0 to 10) of the download icon, or kFilledImage.
    static constexpr int kFilledImage = -1;
    int shownImage() const { return m_shownImage; }
    quint32 cycleCounter() const { return m_cycle; }

    // The icon at a fill level in tenths, as drawn for the button (the "DownloadToDesktop00" to "…100" pictures).
    static QImage downloadImage(int tenths, qreal devicePixelRatio = 1.0);

    void setVisible(bool visible) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void loadImages();
    void showImage(int image);

    std::array<QIcon, 11> m_images;
    bool m_imagesLoaded = false;
    bool m_checking = false;
    QTimer* m_timer = nullptr;
    quint32 m_cycle = 0;
    int m_shownImage = 10;
};
