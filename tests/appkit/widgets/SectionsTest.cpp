#include "AppKitTestSupport.h"

#include "appkit/MVDisclosureButton.h"
#include "appkit/MVSection.h"
#include "appkit/MVSectionView.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace appkit;

namespace {

QWidget* contentOf(int width, int height)
{
    auto* content = new QWidget;
    content->resize(width, height);
    return content;
}

// Heard only through the methods it has: no will-expand, no did-expand.
class CollapseListener : public QObject
{
    Q_OBJECT
public:
    QList<MVSection*> collapsed;
    Q_INVOKABLE void sectionViewDidCollapseSection(appkit::MVSectionView*, appkit::MVSection* section) { collapsed.append(section); }
};

class FullListener : public QObject
{
    Q_OBJECT
public:
    QStringList calls;
    Q_INVOKABLE void sectionViewWillExpandSection(appkit::MVSectionView* view, appkit::MVSection* section)
    {
        calls << QStringLiteral("will %1 %2").arg(section->title()).arg(view->isSectionCollapsed(section));
    }
    Q_INVOKABLE void sectionViewDidExpandSection(appkit::MVSectionView*, appkit::MVSection* section)
    {
        calls << QStringLiteral("did %1 %2").arg(section->title()).arg(section->contentView()->isVisible());
    }
    Q_INVOKABLE void sectionViewDidCollapseSection(appkit::MVSectionView*, appkit::MVSection* section)
    {
        calls << QStringLiteral("collapsed %1").arg(section->title());
    }
};

struct SectionViewFixture : test::WithApplication, testing::Test
{
    SectionViewFixture()
    {
        view.resize(240, 300);
        for (const char* title : {"General", "Audio", "Video"}) {
            auto* section = new MVSection(QString::fromLatin1(title), contentOf(240, 100));
            sections.append(section);
            view.addSection(section);
        }
        view.show();
    }
    MVSectionView view;
    QList<MVSection*> sections;
};

}  // namespace

TEST(MVSection, OutsideASectionViewHasAnEighteenPointHeaderAndCannotToggle)
{
    test::application();
    MVSection section(QStringLiteral("Options"), contentOf(200, 100));
    EXPECT_EQ(section.geometry(), QRect(0, 0, 200, 118));
    EXPECT_EQ(section.headerRect(), QRectF(0, 100, 200, 18));
    EXPECT_EQ(section.headerStyle(), 1);
    EXPECT_TRUE(section.isExpanded());
    EXPECT_EQ(section.sectionView(), nullptr);
    section.show();
    QTest::mouseClick(&section, Qt::LeftButton, {}, QPoint(100, 5));
    EXPECT_TRUE(section.isExpanded());

    MVSection plain;
    EXPECT_EQ(plain.title(), QStringLiteral("Section"));
    EXPECT_TRUE(plain.collapsable());
    plain.setCollapsable(false);
    plain.layoutHeader();
    EXPECT_TRUE(plain.disclosureTriangle()->isHidden());
    EXPECT_EQ(plain.disclosureTriangle()->geometry().size(), QSize(0, 0));
}

TEST_F(SectionViewFixture, StacksCollapsedSectionsFromOnePointDown)
{
    EXPECT_EQ(sections[0]->geometry(), QRect(0, 1, 240, 16));
    EXPECT_EQ(sections[1]->geometry(), QRect(0, 18, 240, 16));
    EXPECT_EQ(sections[2]->geometry(), QRect(0, 35, 240, 16));
    EXPECT_FALSE(sections[1]->contentView()->isVisible());

    view.expandSection(sections[1], false);
    EXPECT_EQ(sections[1]->geometry(), QRect(0, 18, 240, 116));
    EXPECT_EQ(sections[2]->geometry(), QRect(0, 135, 240, 16));
    // The content lies under the header of the unflipped section.
    EXPECT_EQ(sections[1]->contentView()->geometry(), QRect(0, 16, 240, 100));
    EXPECT_TRUE(sections[1]->contentView()->isVisible());
    EXPECT_TRUE(sections[1]->disclosureTriangle()->isChecked());
    EXPECT_EQ(sections[1]->currentSize(), QSizeF(240, 116));
    EXPECT_EQ(view.sizeForSection(sections[0], true), QSizeF(240, 116));  // collapsed, asked expanded

    view.setHeaderStyle(6);
    const QColor background = view.backgroundColor();
    EXPECT_EQ(sections[0]->geometry(), QRect(0, 1, 240, 30));
    EXPECT_EQ(sections[1]->geometry(), QRect(0, 32, 240, 130));
    EXPECT_EQ(view.backgroundColor(), background);
    EXPECT_EQ(background, QColor::fromRgbF(0.975f, 0.975f, 0.975f));
    view.setPalette(test::darkPalette());
    EXPECT_EQ(view.backgroundColor(), test::darkPalette().color(QPalette::Window));
}

TEST_F(SectionViewFixture, KeepsStatesBySectionNotByAddress)
{
    view.addSection(sections[0]);
    view.removeSection(nullptr);
    EXPECT_EQ(view.numberOfSections(), 3);
    view.expandSection(sections[0], false);
    view.removeSection(sections[0]);
    EXPECT_EQ(view.numberOfSections(), 2);
    view.removeSection(sections[0]);
    std::unique_ptr<MVSection> removed(sections[0]);
    view.addSection(removed.get());
    EXPECT_FALSE(view.isSectionCollapsed(removed.get()));
    EXPECT_TRUE(removed->contentView()->isVisible());
    EXPECT_EQ(removed->geometry().height(), 116);
    view.removeSection(removed.get());

    // A new section, possibly at the address of one deleted, starts collapsed.
    const quint64 oldId = removed->sectionId();
    removed.reset();
    auto* fresh = new MVSection(QStringLiteral("Fresh"), contentOf(240, 50));
    EXPECT_NE(fresh->sectionId(), oldId);
    view.addSection(fresh);
    EXPECT_TRUE(view.isSectionCollapsed(fresh));
}

TEST_F(SectionViewFixture, TogglesOnAReleaseInsideTheHeaderWhereverThePressBegan)
{
    view.expandSection(sections[0], false);
    MVSection* section = sections[0];
    // Press below the header, release inside it: collapses.
    QTest::mousePress(section, Qt::LeftButton, {}, QPoint(50, 60));
    EXPECT_FALSE(section->isMouseDownInHeader());
    QTest::mouseRelease(section, Qt::LeftButton, {}, QPoint(50, 8));
    EXPECT_TRUE(view.isSectionCollapsed(section));
    // Press in the header, release outside it: nothing.
    QTest::mousePress(sections[1], Qt::LeftButton, {}, QPoint(50, 8));
    EXPECT_TRUE(sections[1]->isMouseDownInHeader());
    QTest::mouseMove(sections[1], QPoint(50, 40));
    EXPECT_FALSE(sections[1]->isMouseDownInHeader());
    QTest::mouseRelease(sections[1], Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_TRUE(view.isSectionCollapsed(sections[1]));
    // Not collapsible: clicks on the header do nothing.
    sections[2]->setCollapsable(false);
    QTest::mouseClick(sections[2], Qt::LeftButton, {}, QPoint(50, 8));
    EXPECT_TRUE(view.isSectionCollapsed(sections[2]));
    // The triangle toggles too, animated (the slide blocks until done).
    QTest::mouseClick(sections[1]->disclosureTriangle(), Qt::LeftButton);
    EXPECT_FALSE(view.isSectionCollapsed(sections[1]));
    EXPECT_EQ(sections[1]->contentView()->geometry(), QRect(0, 16, 240, 100));
    EXPECT_TRUE(sections[1]->disclosureTriangle()->isChecked());
}

TEST_F(SectionViewFixture, TellsTheDelegateOnlyWhatItAnswers)
{
    CollapseListener collapseOnly;
    view.setDelegate(&collapseOnly);
    view.expandSection(sections[0], false);
    view.collapseSection(sections[0], false);
    EXPECT_EQ(collapseOnly.collapsed, QList<MVSection*>{sections[0]});

    FullListener full;
    view.setDelegate(&full);
    view.toggleSection(sections[2], true);
    view.toggleSection(sections[2], true);
    EXPECT_EQ(full.calls, (QStringList{QStringLiteral("will Video 1"), QStringLiteral("did Video 1"), QStringLiteral("collapsed Video")}));
    EXPECT_FALSE(sections[2]->contentView()->isVisible());
}

TEST(MVSectionView, ArchivesReadBackStyleAndBackground)
{
    test::application();
    MVSectionView view;
    view.resize(200, 120);
    view.setHeaderStyle(2);
    view.setBackgroundColor(QColor::fromRgbF(0.25f, 0.5f, 0.75f, 1.0f));
    platform::Error error;
    const QByteArray data = view.archivedData(&error);
    ASSERT_FALSE(data.isEmpty());
    const auto copy = MVSectionView::unarchived(data, &error);
    ASSERT_NE(copy, nullptr) << qPrintable(error.localizedDescription());
    EXPECT_EQ(copy->headerStyle(), 2);
    EXPECT_EQ(copy->headerHeight(), 20);
    EXPECT_EQ(copy->backgroundColor(), QColor::fromRgbF(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(copy->size(), QSize(200, 120));
}

TEST(MVSection, StyleOneDrawsPressedColoursOnlyWhileTheMouseIsDownInTheHeader)
{
    test::application();
    MVSection section(QString(), contentOf(100, 40));
    section.show();
    auto headerPixel = [&] { return section.grab().toImage().pixel(60, 3); };
    const QRgb normal = headerPixel();
    EXPECT_EQ(normal, QColor::fromRgbF(0.871f, 0.886f, 0.929f).rgb());
    QTest::mousePress(&section, Qt::LeftButton, {}, QPoint(60, 8));
    EXPECT_EQ(headerPixel(), QColor::fromRgbF(0.804f, 0.82f, 0.859f).rgb());
    QTest::mouseMove(&section, QPoint(60, 30));
    EXPECT_EQ(headerPixel(), normal);
    QTest::mouseRelease(&section, Qt::LeftButton, {}, QPoint(60, 30));
}

#include "SectionsTest.moc"
