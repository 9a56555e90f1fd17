#include "RecordingUITestSupport.h"

#include "app/recording-ui/XRScreenSelectionView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The first offscreen screen, 1440 × 900, as one view; widget positions are y down from its top left.
class XRScreenSelectionViewTest : public testing::Test, public XRScreenSelectionViewDelegate
{
protected:
    void SetUp() override
    {
        recordingui::test::application();
        XRSelectionScreen screen = XRSelectionScreen::current().front();
        m_view = std::make_unique<XRScreenSelectionView>(screen);
        m_view->setWindowListReader([] { return QList<appkit::WindowDescription>(); });
        m_view->recollectWindowInformation();
        m_view->resize(1440, 900);
        m_view->setDelegate(this);
        m_view->setIsChosen(true);
        m_view->setSelectionRect({100, 100, 400, 200}, {16, 9}, 0);
    }

    void screenSelectionViewAskedToBeChosen(XRScreenSelectionView*) override {}
    void screenSelectionViewRectChanged(XRScreenSelectionView*, const QRectF& rect) override { m_reported = rect; }
    void screenSelectionViewDidEnd(XRScreenSelectionView*, int action, const QRectF&) override { m_ended.push_back(action); }

    // y up in the view to the widget's y down.
    static QPointF widget(double x, double yUp) { return {x, 900 - yUp}; }
    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {})
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, m_view->mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(m_view.get(), &event);
    }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = {}, int steps = 5)
    {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
        for (int i = 1; i <= steps; ++i)
            send(QEvent::MouseMove, from + (to - from) * i / steps, Qt::LeftButton, modifiers);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton, modifiers);
    }

    std::unique_ptr<XRScreenSelectionView> m_view;
    QRectF m_reported;
    std::vector<int> m_ended;
};

TEST_F(XRScreenSelectionViewTest, HandlesResizeFromTheirAnchorAboutTheCentreWithAltAndKeepTheAspectWithShift)
{
    // The right handle, 50 points right.
    drag(widget(500, 200), widget(550, 200));
    EXPECT_EQ(m_view->selectionRect(), QRectF(100, 100, 450, 200));
    EXPECT_EQ(m_reported, m_view->selectionRect());

    m_view->setSelectionRect({100, 100, 400, 200}, {16, 9}, 0);
    drag(widget(500, 200), widget(550, 200), Qt::AltModifier);
    EXPECT_EQ(m_view->selectionRect(), QRectF(50, 100, 500, 200));

    m_view->setSelectionRect({100, 100, 400, 200}, {16, 9}, 0);
    // The top-right corner, aspect 2:1: a drag wider than the aspect is cut to it, a taller one too.
    drag(widget(500, 300), widget(600, 300), Qt::ShiftModifier);
    EXPECT_EQ(m_view->selectionRect(), QRectF(100, 100, 400, 200));
    drag(widget(500, 300), widget(600, 350), Qt::ShiftModifier);
    EXPECT_EQ(m_view->selectionRect(), QRectF(100, 100, 500, 250));
    drag(widget(600, 350), widget(620, 450), Qt::ShiftModifier);
    EXPECT_EQ(m_view->selectionRect(), QRectF(100, 100, 520, 260));
}

TEST_F(XRScreenSelectionViewTest, DrawingMovingAndTheDragThresholds)
{
    // A 15-point movement within a second is no drag.
    drag(widget(800, 700), widget(815, 700), {}, 1);
    EXPECT_EQ(m_view->selectionRect(), QRectF(100, 100, 400, 200));
    // A 10 × 10 area drawn outside the selection is 10 × 10 while dragging and 40 × 40 on release.
    send(QEvent::MouseButtonPress, widget(800, 700), Qt::LeftButton);
    send(QEvent::MouseMove, widget(821, 700), Qt::LeftButton);
    send(QEvent::MouseMove, widget(810, 710), Qt::LeftButton);
    EXPECT_EQ(m_view->selectionRect(), QRectF(800, 700, 10, 10));
    send(QEvent::MouseButtonRelease, widget(810, 710), Qt::NoButton);
    EXPECT_EQ(m_view->selectionRect(), QRectF(800, 700, 40, 40));

    // Inside, a drag moves the area; with Ctrl it draws a new one.
    m_view->setSelectionRect({100, 100, 400, 200}, {16, 9}, 0);
    drag(widget(300, 200), widget(350, 230));
    EXPECT_EQ(m_view->selectionRect(), QRectF(150, 130, 400, 200));
    drag(widget(300, 200), widget(400, 300), Qt::ControlModifier);
    EXPECT_EQ(m_view->selectionRect(), QRectF(300, 200, 100, 100));
}

TEST_F(XRScreenSelectionViewTest, KeysNudgeWithinTheScreenAndEnd)
{
    m_view->setSelectionRect({100, 860, 400, 40}, {16, 9}, 0);
    QTest::keyClick(m_view.get(), Qt::Key_Up);
    EXPECT_EQ(m_view->selectionRect(), QRectF(100, 860, 400, 40)) << "already at the top";
    QTest::keyClick(m_view.get(), Qt::Key_Down);
    QTest::keyClick(m_view.get(), Qt::Key_Left);
    EXPECT_EQ(m_view->selectionRect(), QRectF(99, 859, 400, 40));
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    QTest::keyClick(m_view.get(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(m_view.get(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(m_ended, (std::vector<int>{0, 1, 1}));
}

TEST_F(XRScreenSelectionViewTest, ADoubleClickTakesTheScreen)
{
    send(QEvent::MouseButtonPress, widget(700, 300), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, widget(700, 300), Qt::NoButton);
    send(QEvent::MouseButtonDblClick, widget(700, 300), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, widget(700, 300), Qt::NoButton);
    EXPECT_EQ(m_view->selectionRect(), QRectF(0, 0, 1440, 900));
    EXPECT_TRUE(m_view->layerManager().isFullScreen());
}

}  // namespace
