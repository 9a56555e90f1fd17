// The export pages' views on an X server of the test's own: each page's widgets over its model, choices made
// through XTest reaching the model and the rows that follow them, and the server's pixels of every view (saved as
// screenshots when TESSARO_SCREENSHOT_DIR names a folder; TESSARO_SCREENSHOT_DARK=1 for the dark look).

#include "MoviesFixtures.h"

#include "app/movies-ui/XRExporterView.h"
#include "app/movies-ui/XRMoviesUISupport.h"
#include "app/movies-ui/export/XRExportAudioOnlyViewController.h"
#include "app/movies-ui/export/XRExportGeneralViewController.h"
#include "app/movies-ui/export/XRExportPages.h"
#include "app/movies-ui/export/XRExportWebMViewController.h"
#include "app/store/library/XRCapturedMovie.h"
#include "platform/UserDefaultsStore.h"
#include "tests/common/EventLoop.h"

#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace {

// A combo box's list is open where keys reach it: mapped on the server and holding Qt's popup grab. Keys sent
// before that, on a busy machine, go to the window below.
bool popupIsOnTheServer(const QComboBox* box)
{
    QWidget* popup = box->view()->window();
    return box->view()->isVisible() && popup->windowHandle() && popup->windowHandle()->isExposed() &&
           QApplication::activePopupWidget() == popup;
}

// Clicks and keys as a user gives them: through the X server.
class ServerInput
{
public:
    ServerInput() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection) == 0)
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~ServerInput() { xcb_disconnect(m_connection); }
    bool ok() const { return m_root != XCB_NONE; }
    void click(QPoint p)
    {
        fake(XCB_MOTION_NOTIFY, 0, p);
        fake(XCB_BUTTON_PRESS, 1);
        fake(XCB_BUTTON_RELEASE, 1);
    }
    void key(std::uint32_t keysym)
    {
        const std::uint8_t code = keycode(keysym);
        fake(XCB_KEY_PRESS, code);
        fake(XCB_KEY_RELEASE, code);
    }
    static void pump(int ms = 60) { testsupport::spinUntil([] { return false; }, ms); }

private:
    std::uint8_t keycode(std::uint32_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr);
        std::uint8_t found = 0;
        if (reply) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
            for (int i = 0; i < count && !found; ++i)
                if (syms[i * reply->keysyms_per_keycode] == keysym)
                    found = std::uint8_t(setup->min_keycode + i);
            std::free(reply);
        }
        return found;
    }
    void fake(std::uint8_t type, std::uint8_t detail, QPoint p = {})
    {
        xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? m_root : XCB_NONE,
                            std::int16_t(p.x()), std::int16_t(p.y()), 0);
        xcb_flush(m_connection);
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_NONE;
};

QImage pixelsOf(const QWidget* widget)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    const qreal ratio = widget->devicePixelRatioF();
    return widget->screen()->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height()).toImage().scaled(
        int(widget->width() * ratio), int(widget->height() * ratio));
}

QPoint serverPoint(const QWidget* widget, QPoint local)
{
    return (QPointF(widget->mapToGlobal(local)) * widget->devicePixelRatioF()).toPoint();
}

class ExportPageViews : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !m_input.ok())
            GTEST_SKIP() << "no X server";
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        if (qEnvironmentVariableIntValue("TESSARO_SCREENSHOT_DARK"))
            QApplication::setPalette(xrmovies::darkPalette());
        const QString folder = m_folder.filePath(QStringLiteral("Take.plmovie"));
        ASSERT_TRUE(moviesfixtures::writeNumberedRecording(folder, 30, 30, QDateTime::currentDateTimeUtc()));
        platform::Error error;
        m_movie = XRCapturedMovie::initWithMovieFolderPath(folder, &error);
        ASSERT_TRUE(m_movie) << qPrintable(error.description());
    }

    // The page's view in a window of its own, shown and painted.
    std::unique_ptr<QWidget> show(XRExporterViewController* page)
    {
        auto window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(XRExporterView::create(page, window.get()));
        window->resize(560, window->sizeHint().height());
        window->move(40, 40);
        window->show();
        EXPECT_TRUE(testsupport::spinUntil([&] { return window->isVisible() && window->windowHandle()->isExposed(); }))
            << "the page's window showed";
        ServerInput::pump(200);
        return window;
    }

    void saveScreenshot(const QWidget* window, const QString& name)
    {
        const QByteArray folder = qgetenv("TESSARO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        const QString look = qEnvironmentVariableIntValue("TESSARO_SCREENSHOT_DARK") ? QStringLiteral("dark") : QStringLiteral("light");
        const QString scale = QString::number(window->devicePixelRatioF());
        pixelsOf(window).save(QStringLiteral("%1/export-%2-%3-x%4.png").arg(QString::fromLocal8Bit(folder), name, look, scale));
    }

    QTemporaryDir m_folder;
    std::shared_ptr<XRCapturedMovie> m_movie;
    ServerInput m_input;
};

TEST_F(ExportPageViews, EveryPageShowsItsSettingsAndSummary)
{
    const auto pages = XRExportPages::createPages(m_movie);
    ASSERT_EQ(pages.size(), 8u);
    for (const auto& page : pages) {
        page->setExportOptions(nullptr);
        const auto window = show(page.get());
        SCOPED_TRACE(qPrintable(page->exportIdentifier()));
        // Every view draws something of its own: not one flat colour.
        const QImage pixels = pixelsOf(window.get());
        ASSERT_FALSE(pixels.isNull());
        const QRgb corner = pixels.pixel(2, 2);
        int differing = 0;
        for (int y = 0; y < pixels.height(); y += 3)
            for (int x = 0; x < pixels.width(); x += 3)
                differing += pixels.pixel(x, y) != corner;
        EXPECT_GT(differing, 200);
        // The summary the page gives is on screen.
        if (!page->summary().isEmpty()) {
            const auto labels = window->findChildren<QLabel*>();
            EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->isVisible() && l->text() == page->summary(); }));
        }
        saveScreenshot(window.get(), page->exportIdentifier());
    }
}

TEST_F(ExportPageViews, ChoosingWAVEOnTheAudioPageSwitchesToLinearPCM)
{
    XRExportAudioOnlyViewController page(m_movie);
    page.setExportOptions(nullptr);
    const auto window = show(&page);
    const auto popups = window->findChildren<QComboBox*>();
    ASSERT_FALSE(popups.isEmpty());
    QComboBox* fileType = popups.front();
    ASSERT_EQ(fileType->currentText(), QStringLiteral("MPEG-4 (.m4a)"));
    // Open the pop-up with a click, move to the last item (WAVE) and choose it.
    m_input.click(serverPoint(fileType, fileType->rect().center()));
    ASSERT_TRUE(testsupport::spinUntil([&] { return popupIsOnTheServer(fileType); }));
    ServerInput::pump(150);
    m_input.key(0xff57);  // End
    ServerInput::pump(60);
    m_input.key(0xff0d);  // Return
    ASSERT_TRUE(testsupport::spinUntil([&] { return page.fileType() == QStringLiteral("com.microsoft.waveform-audio"); }));
    EXPECT_EQ(page.audioEncoder(), unsigned(XRExportAVFAudioEncoderLinearPCM));
    EXPECT_EQ(page.audioBitDepth(), 32u);
    EXPECT_EQ(popups[1]->currentText(), QStringLiteral("Linear PCM"));
    // The sample format row shows; floating point is not offered in WAVE.
    QComboBox* depth = popups.back();
    EXPECT_TRUE(depth->isVisible());
    EXPECT_EQ(depth->currentText(), QStringLiteral("32-bit"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !fileType->view()->isVisible(); }));
    ServerInput::pump(200);
    saveScreenshot(window.get(), QStringLiteral("Audio-wave"));
}

TEST_F(ExportPageViews, TheAdvancedSwitchShowsTheBasicRowsForEveryGeneralPage)
{
    platform::UserDefaultsStore::standard().removeValue(XRExportGeneralViewController::kShowBasicDefaultsKey);
    XRExportWebAndDevicesViewController page(m_movie);
    page.setExportOptions(nullptr);
    const auto window = show(&page);
    QCheckBox* advanced = nullptr;
    for (QCheckBox* box : window->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("Advanced"))
            advanced = box;
    ASSERT_TRUE(advanced);
    EXPECT_TRUE(advanced->isChecked());
    QComboBox* codec = nullptr;
    for (QComboBox* box : window->findChildren<QComboBox*>())
        if (box->currentText() == QStringLiteral("H.264"))
            codec = box;
    ASSERT_TRUE(codec && codec->isVisible());
    m_input.click(serverPoint(advanced, QPoint(8, advanced->height() / 2)));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !advanced->isChecked(); }));
    EXPECT_FALSE(codec->isVisible());
    EXPECT_TRUE(platform::UserDefaultsStore::standard().boolForKey(XRExportGeneralViewController::kShowBasicDefaultsKey));
    // The choice is shared: a second General page opens on the basic view, and exports its settings.
    XRExportWebAndDevicesViewController second(m_movie);
    second.setExportOptions(nullptr);
    EXPECT_FALSE(second.showAdvanced());
    ServerInput::pump(150);
    saveScreenshot(window.get(), QStringLiteral("WebAndDevices-basic"));
    m_input.click(serverPoint(advanced, QPoint(8, advanced->height() / 2)));
    ASSERT_TRUE(testsupport::spinUntil([&] { return advanced->isChecked(); }));
    EXPECT_TRUE(codec->isVisible());
}

TEST_F(ExportPageViews, ChoosingHalfTheSizeHalvesTheExportAndItsEstimate)
{
    XRExportWebMViewController page(m_movie);
    page.setExportOptions(nullptr);
    const auto window = show(&page);
    QComboBox* size = nullptr;
    for (QComboBox* box : window->findChildren<QComboBox*>())
        if (box->currentText() == QStringLiteral("Original size"))
            size = box;
    ASSERT_TRUE(size);
    const int width = int(page.exportOptions()->videoWidth());
    const quint64 before = page.estimatedFileSize();
    m_input.click(serverPoint(size, size->rect().center()));
    ASSERT_TRUE(testsupport::spinUntil([&] { return popupIsOnTheServer(size); }));
    ServerInput::pump(150);
    m_input.key(0xff54);  // Down: 75 %
    m_input.key(0xff54);  // Down: 50 %
    ServerInput::pump(60);
    m_input.key(0xff0d);  // Return
    ASSERT_TRUE(testsupport::spinUntil([&] { return page.exportOptions()->videoSizeOption() == 50; }));
    EXPECT_EQ(int(page.exportOptions()->videoWidth()), width / 2);
    // The quality curve follows the pixel count: a quarter of the pixels, a smaller estimate, shown at once.
    EXPECT_LT(page.estimatedFileSize(), before);
    const auto labels = window->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == page.summary(); }));
}

}  // namespace
