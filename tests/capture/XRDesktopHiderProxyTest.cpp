#include "SessionFakes.h"

#include "app/capture/session/XRDesktopHiderProxy.h"
#include "platform/Bundle.h"
#include "platform/DistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sessiontest;

namespace {

// A value of a defaults key, or no value at all.
using Setting = std::optional<QVariant>;

struct ArgumentsCase
{
    const char* name;
    Setting hideDesktopWith;
    Setting image;
    Setting color;
    QStringList cover;  // the arguments after the process id and the centre
};

void PrintTo(const ArgumentsCase& c, std::ostream* os)
{
    *os << c.name;
}

void applySetting(const QString& key, const Setting& value)
{
    if (value)
        isolatedDefaults().setValue(key, *value);
    else
        isolatedDefaults().removeValue(key);
}

class DesktopHiderArguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(DesktopHiderArguments, DescribeTheCoverAfterTheScreenCentre)
{
    application();
    const ArgumentsCase& c = GetParam();
    applySetting(QStringLiteral("hideDesktopWith"), c.hideDesktopWith);
    applySetting(QStringLiteral("desktopHidingImage"), c.image);
    applySetting(QStringLiteral("desktopHidingColor"), c.color);

    const QStringList expected = QStringList{QString::number(QCoreApplication::applicationPid()),
                                             QStringLiteral("720"), QStringLiteral("450")}
                               + c.cover;
    EXPECT_EQ(XRDesktopHiderProxy::argumentsForScreen(QRectF(0, 0, 1440, 900)), expected);
}

const QByteArray kWhite = XRDesktopHiderProxy::desktopHidingColorData(Qt::white);

INSTANTIATE_TEST_SUITE_P(
    Defaults, DesktopHiderArguments,
    testing::Values(
        ArgumentsCase{"EmptyImagePath", 0, QString(""), {}, {"0", ""}},
        ArgumentsCase{"NoImageDefaultShowsTheDesktopPicture", 0, {}, {}, {"2"}},
        // Passed as one argument, untouched by any shell.
        ArgumentsCase{"ImagePath", 0, QString("/home/kim/My Pictures/$(cover);.png"), {}, {"0", "/home/kim/My Pictures/$(cover);.png"}},
        ArgumentsCase{"White", 1, {}, kWhite, {"1", "255", "255", "255"}},
        ArgumentsCase{"Grey", 1, {}, XRDesktopHiderProxy::desktopHidingColorData(QColor(128, 64, 1)), {"1", "128", "64", "1"}},
        ArgumentsCase{"NoColourIsBlack", 1, {}, {}, {"1", "0", "0", "0"}},
        ArgumentsCase{"UnreadableColourIsBlack", 1, {}, QByteArray("\x04\x0bstreamtyped", 13), {"1", "0", "0", "0"}},
        ArgumentsCase{"DesktopPicture", 2, QString("/ignored.png"), kWhite, {"2"}},
        ArgumentsCase{"UnknownChoiceAddsNothing", 7, {}, {}, {}},
        ArgumentsCase{"UnsetChoiceMeansTheImage", {}, QString("/a.png"), {}, {"0", "/a.png"}}),
    [](const testing::TestParamInfo<ArgumentsCase>& info) { return std::string(info.param.name); });

TEST(DesktopHiderProxy, CentreIsCutTowardZero)
{
    application();
    isolatedDefaults().setValue(QStringLiteral("hideDesktopWith"), 7);
    // A screen left of and below the main one: the centre (-720.5, -449.5) is cut to (-720, -449), not floored.
    const QStringList arguments = XRDesktopHiderProxy::argumentsForScreen(QRectF(-1441, -900, 1441, 901));
    ASSERT_EQ(arguments.size(), 3);
    EXPECT_EQ(arguments[1], QStringLiteral("-720"));
    EXPECT_EQ(arguments[2], QStringLiteral("-449"));
}

TEST(DesktopHiderProxy, StartsTheHelperWithTheArgumentsAsTheyAre)
{
    application();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString received = folder.filePath(QStringLiteral("arguments"));
    const QString helper = folder.filePath(QStringLiteral("pldesktophider"));
    {
        QFile script(helper);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n")
                         .arg(received)
                         .toUtf8());
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString trap = folder.filePath(QStringLiteral("trap"));
    const QString image = QStringLiteral("/pictures/a b;touch %1;$(touch %1).png").arg(trap);
    isolatedDefaults().setValue(QStringLiteral("hideDesktopWith"), 0);
    isolatedDefaults().setValue(QStringLiteral("desktopHidingImage"), image);

    XRDesktopHiderProxy::setHelperProgramPath(helper);
    XRDesktopHiderProxy::hideDesktopOnScreen(QRectF(0, 0, 1440, 900));
    XRDesktopHiderProxy::setHelperProgramPath({});

    ASSERT_TRUE(spinUntil([&] { return QFile::exists(received); }));
    QFile file(received);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines, (QStringList{QString::number(QCoreApplication::applicationPid()), QStringLiteral("720"),
                                  QStringLiteral("450"), QStringLiteral("0"), image}));
    EXPECT_FALSE(QFile::exists(trap));
}

TEST(DesktopHiderProxy, UnhidePostsTheDistributedNotification)
{
    application();
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    ASSERT_TRUE(center.isConnected());
    const QString name = platform::mainBundleIdentifier() + QStringLiteral(".desktophider.unhide");
    int received = 0;
    platform::DistributedNotification last;
    const auto token = center.addObserver(name, {}, [&](const platform::DistributedNotification& notification) {
        ++received;
        last = notification;
    });
    XRDesktopHiderProxy::unhideDesktop();
    EXPECT_TRUE(spinUntil([&] { return received == 1; }));
    EXPECT_TRUE(last.userInfo.isEmpty());
    EXPECT_TRUE(last.object.isEmpty());
    EXPECT_EQ(last.senderPid, QCoreApplication::applicationPid());
    center.removeObserver(token);
}

}  // namespace
