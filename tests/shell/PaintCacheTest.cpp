#include "app/shell/preferences/XRPaintCache.h"

#include "ShellTestSupport.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The largest difference of one colour channel between two pictures of the same size (255 when sizes differ).
int largestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

void settle()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

// A picture painted on transparency and laid over the background rounds an edge pixel by one step at most; a
// picture of another state differs by far more.
constexpr int kRounding = 2;

// Two panes with the same control, one cached and one not: after any change both must look the same.
struct ChangeCase {
    const char* name;
    std::function<QWidget*(QWidget* parent)> make;
    std::function<void(QWidget*)> change;
};

void PrintTo(const ChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class PaintCacheChanges : public testing::TestWithParam<ChangeCase> {};

TEST_P(PaintCacheChanges, ACachedControlLooksLikeAnUncachedOneAfterEachChange)
{
    shellTestApplication();
    QWidget cachedPane, plainPane;
    for (QWidget* pane : {&cachedPane, &plainPane}) {
        auto* layout = new QVBoxLayout(pane);
        layout->addWidget(GetParam().make(pane));
        pane->resize(320, 60);
        pane->show();
    }
    paintcache::installBelow(&cachedPane);
    QWidget* cached = cachedPane.layout()->itemAt(0)->widget();
    QWidget* plain = plainPane.layout()->itemAt(0)->widget();
    ASSERT_TRUE(paintcache::isCached(cached));
    ASSERT_FALSE(paintcache::isCached(plain));
    cached->update();
    settle();
    // The picture is in place now: grabbing paints from it.
    EXPECT_LE(largestDifference(cached->grab().toImage(), plain->grab().toImage()), kRounding) << "before the change";

    GetParam().change(cached);
    GetParam().change(plain);
    settle();
    EXPECT_LE(largestDifference(cached->grab().toImage(), plain->grab().toImage()), kRounding) << "right after the change";
    settle();
    EXPECT_LE(largestDifference(cached->grab().toImage(), plain->grab().toImage()), kRounding) << "once the new picture is taken";
}

INSTANTIATE_TEST_SUITE_P(Controls, PaintCacheChanges, testing::Values(
    ChangeCase{"CheckBoxChecked", [](QWidget* p) -> QWidget* { return new QCheckBox(QStringLiteral("Show the status item"), p); },
               [](QWidget* w) { static_cast<QCheckBox*>(w)->setChecked(true); }},
    ChangeCase{"CheckBoxText", [](QWidget* p) -> QWidget* { return new QCheckBox(QStringLiteral("One"), p); },
               [](QWidget* w) { static_cast<QCheckBox*>(w)->setText(QStringLiteral("Another text")); }},
    ChangeCase{"CheckBoxDisabled", [](QWidget* p) -> QWidget* { return new QCheckBox(QStringLiteral("Enabled"), p); },
               [](QWidget* w) { w->setEnabled(false); }},
    ChangeCase{"LabelText", [](QWidget* p) -> QWidget* { return new QLabel(QStringLiteral("Super+Shift+2"), p); },
               [](QWidget* w) { static_cast<QLabel*>(w)->setText(QStringLiteral("Super+Shift+3")); }},
    ChangeCase{"LabelColour", [](QWidget* p) -> QWidget* { return new QLabel(QStringLiteral("Coloured"), p); },
               [](QWidget* w) {
                   QPalette palette = w->palette();
                   palette.setColor(QPalette::WindowText, Qt::red);
                   w->setPalette(palette);
               }},
    ChangeCase{"PushButtonDefault", [](QWidget* p) -> QWidget* { return new QPushButton(QStringLiteral("Check"), p); },
               [](QWidget* w) { static_cast<QPushButton*>(w)->setDefault(true); }},
    ChangeCase{"PushButtonDown", [](QWidget* p) -> QWidget* { return new QPushButton(QStringLiteral("Press"), p); },
               [](QWidget* w) { static_cast<QPushButton*>(w)->setDown(true); }},
    ChangeCase{"PushButtonResized", [](QWidget* p) -> QWidget* { return new QPushButton(QStringLiteral("Wide"), p); },
               [](QWidget* w) { w->setFixedWidth(200); }}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST(PaintCache, LeavesLinksAndSelectableTextAlone)
{
    shellTestApplication();
    QWidget pane;
    auto* link = new QLabel(QStringLiteral("<a href=\"https://example.invalid\">Help</a>"), &pane);
    auto* selectable = new QLabel(QStringLiteral("Copy me"), &pane);
    selectable->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* plain = new QLabel(QStringLiteral("Plain"), &pane);
    paintcache::installBelow(&pane);
    EXPECT_FALSE(paintcache::isCached(link));
    EXPECT_FALSE(paintcache::isCached(selectable));
    EXPECT_TRUE(paintcache::isCached(plain));
}

}  // namespace
