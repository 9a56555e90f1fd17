#include "app/recording-ui/XRRecordingViewController.h"

#include "app/recording-ui/XRRecordingPaneViews.h"
#include "appkit/MVNSSegmentedControl.h"
#include "appkit/MVProgressSpinner.h"
#include "platform/UserDefaultsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The pane's controls and their layout: the title area, a sidebar of section titles beside the sections, and the
// start button; each control's signal calls its action.

namespace {

const QString kCaptureRate = QStringLiteral("captureRate");
const QString kCameraMode = QStringLiteral("cameraMode");
const QString kHideDesktop = QStringLiteral("hideDesktop");
const QString kOverrideShowMouseCursor = QStringLiteral("overrideShowMouseCursorInRecording");

// A pop-up that says when its list is about to open.
class XRMenuPopup : public QComboBox
{
public:
    using QComboBox::QComboBox;
    std::function<void()> willOpen;
    void showPopup() override
    {
        if (willOpen)
            willOpen();
        QComboBox::showPopup();
    }
};

void addTaggedItem(QComboBox* popup, const QString& title, int tag)
{
    popup->addItem(title, tag);
}

int tagAt(const QComboBox* popup, int index) { return index < 0 ? -1 : popup->itemData(index).toInt(); }

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

QWidget* XRRecordingViewController::makeView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("recordingView"));
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Title area: the record/movies switch, the update button at the right end.
    auto* titlebar = new QWidget(view);
    auto* titleRow = new QHBoxLayout(titlebar);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    m_titlebarLeft = new XRRecordingViewTitlebarView(titlebar);
    m_titlebarLeft->setObjectName(QStringLiteral("titlebarViewLeft"));
    m_titlebarLeft->setFixedWidth(150);
    m_titlebarRight = new XRRecordingViewTitlebarView(titlebar);
    m_titlebarRight->setObjectName(QStringLiteral("titlebarViewRight"));
    auto* rightRow = new QHBoxLayout(m_titlebarRight);
    rightRow->setContentsMargins(12, 6, 12, 8);
    m_switch = new appkit::MVNSSegmentedControl(m_titlebarRight);
    m_switch->setObjectName(QStringLiteral("titlebarRecordExportSwitch"));
    m_switch->setSegmentCount(2);
    m_switch->setLabel(QStringLiteral("Record"), 0);
    m_switch->setLabel(QStringLiteral("Movies"), 1);
    m_switch->setSelectedSegment(0);
    rightRow->addStretch();
    rightRow->addWidget(m_switch);
    rightRow->addStretch();
    titleRow->addWidget(m_titlebarLeft);
    titleRow->addWidget(m_titlebarRight, 1);
    outer->addWidget(titlebar);

    auto* body = new QWidget(view);
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    m_sidebarFXView = new QWidget(body);
    m_sidebarFXView->setObjectName(QStringLiteral("sidebarFXView"));
    m_sidebarFXView->setAutoFillBackground(true);
    m_sidebarFXView->setFixedWidth(150);
    outer->addWidget(body, 1);

    int row = 0;
    const auto addSection = [&](const QString& title, QWidget* section, XRRecordingViewSidebarView** sidebarOut = nullptr,
                                bool separator = true) {
        auto* sidebar = new XRRecordingViewSidebarView(body);
        sidebar->setShowsSeparator(separator);
        auto* sideLayout = new QVBoxLayout(sidebar);
        sideLayout->setContentsMargins(18, 12, 12, 12);
        sideLayout->addWidget(sectionTitle(title, sidebar), 0, Qt::AlignTop);
        sideLayout->addStretch();
        auto* sectionView = qobject_cast<XRRecordingViewSectionView*>(section);
        if (sectionView)
            sectionView->setShowsSeparator(separator);
        grid->addWidget(sidebar, row, 0);
        grid->addWidget(section, row, 1);
        if (sidebarOut)
            *sidebarOut = sidebar;
        ++row;
        return sidebar;
    };
    const auto newSection = [&](QVBoxLayout** layoutOut) {
        auto* section = new XRRecordingViewSectionView(body);
        auto* layout = new QVBoxLayout(section);
        layout->setContentsMargins(12, 10, 18, 10);
        layout->setSpacing(6);
        *layoutOut = layout;
        return section;
    };

    // Screen.
    QVBoxLayout* screenLayout = nullptr;
    QWidget* screenSection = newSection(&screenLayout);
    {
        auto* rateRow = new QHBoxLayout;
        rateRow->addWidget(new QLabel(QStringLiteral("Frame rate:"), screenSection));
        m_captureRatePopup = new QComboBox(screenSection);
        m_captureRatePopup->setObjectName(QStringLiteral("captureRatePopup"));
        for (const int rate : {10, 15, 30, 60, 120})
            addTaggedItem(m_captureRatePopup, QStringLiteral("%1 frames per second").arg(rate), rate);
        rateRow->addWidget(m_captureRatePopup);
        rateRow->addStretch();
        m_screenPermissionButton = new QPushButton(QStringLiteral("Allow Screen Recording…"), screenSection);
        m_screenPermissionButton->setObjectName(QStringLiteral("screen_permissionButton"));
        rateRow->addWidget(m_screenPermissionButton);
        screenLayout->addLayout(rateRow);
        // Whether the recorded area follows the pointer belongs with the screen: under "Camera" it read as a
        // setting of the camera picture.
        auto* modeRow = new QHBoxLayout;
        modeRow->addWidget(new QLabel(QStringLiteral("Recorded area:"), screenSection));
        m_cameraModePopup = new QComboBox(screenSection);
        m_cameraModePopup->setObjectName(QStringLiteral("cameraModePopup"));
        addTaggedItem(m_cameraModePopup, QStringLiteral("Stays where it is"), 0);
        addTaggedItem(m_cameraModePopup, QStringLiteral("Follows the mouse"), 1);
        modeRow->addWidget(m_cameraModePopup);
        modeRow->addStretch();
        screenLayout->addLayout(modeRow);
        m_showMovieBounds = new QCheckBox(QStringLiteral("Show a frame around the recorded area"), screenSection);
        m_showMovieBounds->setObjectName(QStringLiteral("video_showMovieBounds"));
        screenLayout->addWidget(m_showMovieBounds);
        auto* coverRow = new QHBoxLayout;
        m_hideDesktopCheckbox = new QCheckBox(QStringLiteral("Cover the desktop with"), screenSection);
        m_hideDesktopCheckbox->setObjectName(QStringLiteral("hideDesktopCheckbox"));
        auto* cover = new XRMenuPopup(screenSection);
        cover->willOpen = [this] { hideDesktopPopupMenuWillOpen(); };
        m_hideDesktopPopup = cover;
        m_hideDesktopPopup->setObjectName(QStringLiteral("windows_hideDesktopPopup"));
        addTaggedItem(m_hideDesktopPopup, QStringLiteral("Desktop Picture"), 1);
        addTaggedItem(m_hideDesktopPopup, QStringLiteral("Picture…"), 2);
        m_hideDesktopPopup->insertSeparator(2);
        addTaggedItem(m_hideDesktopPopup, QStringLiteral("Black"), 100);
        addTaggedItem(m_hideDesktopPopup, QStringLiteral("Dark Grey"), 133);
        addTaggedItem(m_hideDesktopPopup, QStringLiteral("Light Grey"), 166);
        addTaggedItem(m_hideDesktopPopup, QStringLiteral("White"), 200);
        addTaggedItem(m_hideDesktopPopup, QStringLiteral("Other Colour…"), 3);
        coverRow->addWidget(m_hideDesktopCheckbox);
        coverRow->addWidget(m_hideDesktopPopup);
        coverRow->addStretch();
        screenLayout->addLayout(coverRow);
    }
    addSection(QStringLiteral("Screen"), screenSection);

    // Audio.
    QVBoxLayout* audioLayout = nullptr;
    QWidget* audioSection = newSection(&audioLayout);
    {
        auto* systemRow = new QHBoxLayout;
        m_recordSystemAudio = new QCheckBox(QStringLiteral("Record &system audio"), audioSection);
        m_recordSystemAudio->setObjectName(QStringLiteral("audio_recordSystemAudio"));
        m_systemAudioButton = new QPushButton(QStringLiteral("Set Up…"), audioSection);
        m_systemAudioButton->setObjectName(QStringLiteral("systemAudioExtensions"));
        systemRow->addWidget(m_recordSystemAudio);
        systemRow->addStretch();
        systemRow->addWidget(m_systemAudioButton);
        audioLayout->addLayout(systemRow);
        auto* micRow = new QHBoxLayout;
        m_recordMicrophone = new QCheckBox(QStringLiteral("Record &microphone"), audioSection);
        m_recordMicrophone->setObjectName(QStringLiteral("audio_recordMicrophone"));
        m_microphonePopup = new QComboBox(audioSection);
        m_microphonePopup->setObjectName(QStringLiteral("audio_microphonePopup"));
        m_microphonePopup->setMinimumContentsLength(18);
        m_microphonePopup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        m_microphoneReloadIndicator = new appkit::MVProgressSpinner(audioSection);
        m_microphoneReloadIndicator->setFixedSize(16, 16);
        m_microphoneReloadIndicator->hide();
        m_micOptionsButton = new QPushButton(QStringLiteral("Options…"), audioSection);
        m_micOptionsButton->setObjectName(QStringLiteral("audio_micOptionsButton"));
        m_audioPermissionButton = new QPushButton(QStringLiteral("Allow…"), audioSection);
        m_audioPermissionButton->setObjectName(QStringLiteral("audio_permissionButton"));
        micRow->addWidget(m_recordMicrophone);
        micRow->addWidget(m_microphonePopup, 1);
        micRow->addWidget(m_microphoneReloadIndicator);
        micRow->addWidget(m_micOptionsButton);
        micRow->addWidget(m_audioPermissionButton);
        audioLayout->addLayout(micRow);
    }
    addSection(QStringLiteral("Audio"), audioSection);

    // Camera.
    QVBoxLayout* cameraLayout = nullptr;
    QWidget* cameraSection = newSection(&cameraLayout);
    {
        auto* cameraRow = new QHBoxLayout;
        m_recordCamera = new QCheckBox(QStringLiteral("Record &camera"), cameraSection);
        m_recordCamera->setObjectName(QStringLiteral("camera_recordCamera"));
        m_cameraPopup = new QComboBox(cameraSection);
        m_cameraPopup->setObjectName(QStringLiteral("camera_cameraPopup"));
        m_cameraPopup->setMinimumContentsLength(18);
        // Shown while the list is empty, so a disabled blank pop-up does not look broken.
        m_cameraPopup->setPlaceholderText(QStringLiteral("No camera connected"));
        m_cameraPopup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        m_cameraReloadIndicator = new appkit::MVProgressSpinner(cameraSection);
        m_cameraReloadIndicator->setFixedSize(16, 16);
        m_cameraReloadIndicator->hide();
        m_cameraPreviewButton = new QPushButton(QStringLiteral("Preview…"), cameraSection);
        m_cameraPreviewButton->setObjectName(QStringLiteral("camera_previewButton"));
        m_videoPermissionButton = new QPushButton(QStringLiteral("Allow…"), cameraSection);
        m_videoPermissionButton->setObjectName(QStringLiteral("video_permissionButton"));
        cameraRow->addWidget(m_recordCamera);
        cameraRow->addWidget(m_cameraPopup, 1);
        cameraRow->addWidget(m_cameraReloadIndicator);
        cameraRow->addWidget(m_cameraPreviewButton);
        cameraRow->addWidget(m_videoPermissionButton);
        cameraLayout->addLayout(cameraRow);
    }
    addSection(QStringLiteral("Camera"), cameraSection);

    // Input: keys and clicks, and the cursor override.
    QVBoxLayout* inputLayout = nullptr;
    QWidget* inputSection = newSection(&inputLayout);
    {
        auto* keyRow = new QHBoxLayout;
        m_keyboardPermissionImageView = new QLabel(inputSection);
        m_keyboardPermissionImageView->setFixedSize(16, 16);
        m_keyboardStatusLabel = new QLabel(inputSection);
        m_keyboardStatusLabel->setObjectName(QStringLiteral("keyboard_statusLabel"));
        m_keyboardStatusLabel->setWordWrap(true);
        m_keyboardPermissionButton = new QPushButton(QStringLiteral("Details…"), inputSection);
        m_keyboardPermissionButton->setObjectName(QStringLiteral("keyboard_permissionButton"));
        keyRow->addWidget(m_keyboardPermissionImageView, 0, Qt::AlignTop);
        keyRow->addWidget(m_keyboardStatusLabel, 1);
        keyRow->addWidget(m_keyboardPermissionButton);
        inputLayout->addLayout(keyRow);
        m_overrideCursor = new QCheckBox(QStringLiteral("Always show the cursor in the recording"), inputSection);
        m_overrideCursor->setObjectName(QStringLiteral("mouse_overrideCursorButton"));
        inputLayout->addWidget(m_overrideCursor);
    }
    XRRecordingViewSidebarView* keyboardSidebar = nullptr;
    addSection(QStringLiteral("Input"), inputSection, &keyboardSidebar);
    m_keyboardSidebarView = keyboardSidebar;
    m_keyboardSectionView = inputSection;
    m_keyboardSidebarView->hide();
    m_keyboardSectionView->hide();

    // Windows.
    QVBoxLayout* windowsLayout = nullptr;
    m_windowsSectionView = newSection(&windowsLayout);
    {
        m_recordFromView = new QWidget(m_windowsSectionView);
        m_recordFromView->setObjectName(QStringLiteral("windows_recordFromView"));
        auto* fromRow = new QHBoxLayout(m_recordFromView);
        fromRow->setContentsMargins(0, 0, 0, 0);
        fromRow->addWidget(new QLabel(QStringLiteral("Record windows of:"), m_recordFromView));
        m_recordFromPopup = new QComboBox(m_recordFromView);
        m_recordFromPopup->setObjectName(QStringLiteral("windows_recordFromPopup"));
        addTaggedItem(m_recordFromPopup, QStringLiteral("All applications"), 0);
        addTaggedItem(m_recordFromPopup, QStringLiteral("Only these applications"), 1);
        addTaggedItem(m_recordFromPopup, QStringLiteral("All but these applications"), 2);
        m_recordFromChangeButton = new QPushButton(QStringLiteral("Change…"), m_recordFromView);
        m_recordFromChangeButton->setObjectName(QStringLiteral("windows_recordFromChangeButton"));
        fromRow->addWidget(m_recordFromPopup);
        fromRow->addWidget(m_recordFromChangeButton);
        fromRow->addStretch();
        windowsLayout->addWidget(m_recordFromView);
        m_appsLabel = new QLabel(m_windowsSectionView);
        m_appsLabel->setObjectName(QStringLiteral("windows_appsLabel"));
        m_appsLabel->setWordWrap(true);
        windowsLayout->addWidget(m_appsLabel);
    }
    XRRecordingViewSidebarView* windowsSidebar = nullptr;
    addSection(QStringLiteral("Windows"), m_windowsSectionView, &windowsSidebar, false);
    QObject::connect(m_windowsSectionView, &QObject::destroyed, windowsSidebar, [] {});
    m_windowsSectionView->setProperty("sidebar", QVariant::fromValue<QObject*>(windowsSidebar));

    grid->addWidget(m_sidebarFXView, 0, 0, row, 1);
    m_sidebarFXView->lower();
    grid->setRowStretch(row, 1);

    // The start button and the tips.
    auto* bottom = new QWidget(view);
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(18, 12, 18, 16);
    m_recordingTipsButton = new QPushButton(QStringLiteral("Recording Tips…"), bottom);
    m_recordingTipsButton->setObjectName(QStringLiteral("recordingTipsButton"));
    m_recordingTipsButton->hide();
    m_startRecordingButton = new QPushButton(QStringLiteral("Record"), bottom);
    m_startRecordingButton->setObjectName(QStringLiteral("startRecordingButton"));
    m_startRecordingButton->setDefault(true);
    m_startRecordingButton->setMinimumSize(150, 34);
    bottomRow->addWidget(m_recordingTipsButton);
    bottomRow->addStretch();
    bottomRow->addWidget(m_startRecordingButton);
    outer->addWidget(bottom);

    connect(m_switch, &appkit::MVNSSegmentedControl::segmentClicked, this, [this] { switchToExportView(); });
    connect(m_screenPermissionButton, &QPushButton::clicked, this, [this] { provideScreenPermission(); });
    connect(m_videoPermissionButton, &QPushButton::clicked, this, [this] { provideVideoPermission(); });
    connect(m_audioPermissionButton, &QPushButton::clicked, this, [this] { provideAudioPermission(); });
    connect(m_keyboardPermissionButton, &QPushButton::clicked, this, [this] { provideKeyboardPermission(); });
    connect(m_captureRatePopup, &QComboBox::activated, this, [this](int index) {
        storeChoice(kCaptureRate, tagAt(m_captureRatePopup, index));
    });
    connect(m_showMovieBounds, &QCheckBox::clicked, this, [this] { changeShowCameraBounds(); });
    connect(m_hideDesktopCheckbox, &QCheckBox::clicked, this, [this](bool on) {
        storeChoice(kHideDesktop, on);
    });
    connect(m_hideDesktopPopup, &QComboBox::activated, this, [this](int index) {
        const int tag = tagAt(m_hideDesktopPopup, index);
        if (tag == 1)
            desktopHidingWithDesktop();
        else if (tag == 2)
            chooseDesktopHidingImage();
        else if (tag == 3)
            chooseDesktopHidingColor();
        else if (tag >= 100)
            desktopHidingColorChanged(tag);
    });
    connect(m_recordSystemAudio, &QCheckBox::clicked, this, [this] { recordSystemAudioChanged(); });
    connect(m_systemAudioButton, &QPushButton::clicked, this, [this] { systemAudioExtensions(); });
    connect(m_recordMicrophone, &QCheckBox::clicked, this, [this] { recordMicrophoneInputChanged(); });
    connect(m_microphonePopup, &QComboBox::activated, this, [this] { microphoneInputDeviceChanged(); });
    connect(m_micOptionsButton, &QPushButton::clicked, this, [this] { showAudioPopover(); });
    connect(m_recordCamera, &QCheckBox::clicked, this, [this] { recordCameraInputChanged(); });
    connect(m_cameraPopup, &QComboBox::activated, this, [this] { cameraInputDeviceChanged(); });
    connect(m_cameraPreviewButton, &QPushButton::clicked, this, [this] { showCameraPreview(); });
    connect(m_cameraModePopup, &QComboBox::activated, this, [this](int index) {
        storeChoice(kCameraMode, tagAt(m_cameraModePopup, index));
    });
    connect(m_overrideCursor, &QCheckBox::clicked, this, [this](bool on) {
        storeChoice(kOverrideShowMouseCursor, on);
    });
    connect(m_recordFromPopup, &QComboBox::activated, this, [this] { windows_changeRecordFrom(); });
    connect(m_recordFromChangeButton, &QPushButton::clicked, this, [this] { windows_changeAppsList(); });
    connect(m_recordingTipsButton, &QPushButton::clicked, this, [this] { showRecordingTips(); });
    connect(m_startRecordingButton, &QPushButton::clicked, this, [this] { startRecording(); });
    // Alt-clicking the section's title reveals the cursor override; the sidebar's tint follows the window.
    keyboardSidebar->installEventFilter(this);
    view->installEventFilter(this);
    // The window opens with the keyboard on the start button: space starts a recording.
    m_startRecordingButton->setFocus();
    return view;
}

