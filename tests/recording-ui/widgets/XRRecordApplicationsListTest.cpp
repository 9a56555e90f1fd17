#include "RecordingUITestSupport.h"

#include "app/capture/core/XRScreenContentFilterOptions.h"
#include "app/recording-ui/XRRecordApplicationsListViewController.h"

#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace recordingui::test;

namespace {

// Installed applications of the test: a few ids with names.
std::optional<XRRunningApplications::DesktopApplication> installed(const QString& identifier)
{
    static const QHash<QString, QString> names{{"org.gnome.Nautilus", "Files"},
                                               {"org.mozilla.firefox", "Firefox"},
                                               {"com.Foo.Bar", "Foo Bar"}};
    for (auto it = names.begin(); it != names.end(); ++it) {
        if (it.key().compare(identifier, Qt::CaseInsensitive) == 0)
            return XRRunningApplications::DesktopApplication{QString(), it.value(), QString()};
    }
    return std::nullopt;
}

QStringList rowStrings(const QList<XRRecordApplicationsRow>& rows)
{
    QStringList list;
    for (const XRRecordApplicationsRow& row : rows)
        list << row.string + QLatin1Char('|') + row.name + QLatin1Char('|') + row.bundleIdentifier;
    return list;
}

struct RowsCase
{
    const char* title;
    QStringList available;
    QStringList chosen;
    QStringList rows;  // string|name|bundleIdentifier
};

class ApplicationRows : public testing::TestWithParam<RowsCase> {};

TEST_P(ApplicationRows, UnifiedSortedServicesFirst)
{
    EXPECT_EQ(rowStrings(XRRecordApplicationsListViewController::unifiedRows(GetParam().available, GetParam().chosen, &installed)),
              GetParam().rows);
}

const QString kServices = XRRecordApplicationsMacOSUIServicesIdentifier + QStringLiteral("|Desktop UI Services|");

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplicationRows,
    testing::Values(
        RowsCase{"OnlyChosenBeforeTheRunningArrive", {}, {"org.mozilla.firefox", "gone.app"},
                 {kServices, "org.mozilla.firefox|Firefox|org.mozilla.firefox", "gone.app|gone.app|"}},
        RowsCase{"FoundByNameThenOthersByIdentifier", {"zz.unknown", "org.mozilla.firefox", "org.gnome.Nautilus", "aa.unknown"}, {},
                 {kServices, "org.gnome.Nautilus|Files|org.gnome.Nautilus", "org.mozilla.firefox|Firefox|org.mozilla.firefox",
                  "aa.unknown|aa.unknown|", "zz.unknown|zz.unknown|"}},
        RowsCase{"CaseVariantShownOnceAsRunning", {"com.Foo.Bar"}, {"com.foo.bar"}, {kServices, "com.Foo.Bar|Foo Bar|com.Foo.Bar"}},
        RowsCase{"ServicesAndEmptyNeverListedOneByOne",
                 {"", "com.apple.controlcenter", "org.gnome.Nautilus"}, {XRRecordApplicationsMacOSUIServicesIdentifier},
                 {kServices, "org.gnome.Nautilus|Files|org.gnome.Nautilus"}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(ApplicationList, UntickingRemovesEverySpellingOfTheRow)
{
    application();
    XRRecordApplicationsListViewController list;
    list.setApplicationLookup(&installed);
    list.setRecordApplicationsList({"com.foo.bar", "COM.FOO.BAR", "org.gnome.Nautilus"});
    list.setAvailableApplications({"com.Foo.Bar"});
    list.reloadWithAvailableApplications();
    ASSERT_EQ(list.unifiedList().size(), 3);
    const int row = 2;  // after the services and "Files"
    ASSERT_EQ(list.unifiedList().at(row).string, QStringLiteral("com.Foo.Bar"));
    ASSERT_TRUE(list.cellForRow(row)->checkbox()->isChecked());

    QTest::mouseClick(list.cellForRow(row)->checkbox(), Qt::LeftButton);
    EXPECT_EQ(list.recordApplicationsList(), QStringList{"org.gnome.Nautilus"});
    // Ticking again adds the row's own spelling.
    list.checkboxAction(row);
    EXPECT_EQ(list.recordApplicationsList(), (QStringList{"org.gnome.Nautilus", "com.Foo.Bar"}));
}

TEST(ApplicationList, RowsShowUntickedUnknownTickedAndTheRunningArrive)
{
    application();
    XRRunningApplications::setIdentifierSource([] { return QStringList{"org.gnome.Nautilus", "org.mozilla.firefox"}; });
    XRRecordApplicationsListViewController list;
    list.setApplicationLookup(&installed);
    list.setRecordApplicationsList({"gone.app"});
    list.setPrompt(QStringLiteral("Record Windows from these Applications"));
    QSignalSpy arrived(&list, &XRRecordApplicationsListViewController::availableApplicationsArrived);
    list.viewWillAppear();
    EXPECT_EQ(list.unifiedList().size(), 2);  // services and the chosen one, before the answer
    EXPECT_EQ(list.listView()->horizontalHeaderItem(0)->text(), QStringLiteral("Record Windows from these Applications"));
    ASSERT_TRUE(arrived.wait(5000));
    XRRunningApplications::setIdentifierSource({});
    ASSERT_EQ(list.unifiedList().size(), 4);
    EXPECT_EQ(list.cellForRow(3)->textField()->text(), QStringLiteral("gone.app"));
    EXPECT_TRUE(list.cellForRow(3)->checkbox()->isChecked());
    EXPECT_FALSE(list.cellForRow(1)->checkbox()->isChecked());
    EXPECT_FALSE(list.cellForRow(3)->imageView()->pixmap().isNull());

    // Unticking every row leaves an empty list.
    list.checkboxAction(3);
    EXPECT_TRUE(list.recordApplicationsList().isEmpty());
}

}  // namespace
