#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

// The panel that postpones a recording: how the start is delayed and, with several screens, which screen is
// recorded. Made fresh for each use; the last confirmed delay is remembered in the user defaults. Main thread only.
class XRRecordingDelayPanel : public QDialog
{
    Q_OBJECT
public:
    // One entry of the screen list.
    struct ScreenEntry {
        QString name;
        QImage image;
        std::uint32_t id = 0;
    };
    // A screen as the panel sees it: its display id, its picture and what it is called.
    struct ScreenSource {
        std::uint32_t displayID = 0;
        std::function<QImage()> picture;
    };

    // The screens in the platform's order (none given: Qt's screens), the main display's id, and how a display
    // is described (RandR by default).
    static XRRecordingDelayPanel* recordingDelayPanel();
    XRRecordingDelayPanel(std::vector<ScreenSource> screens, std::uint32_t mainDisplayID);
    ~XRRecordingDelayPanel() override;

    // 1 for OK, 0 for cancel.
    int runModal();
    void ok();
    void cancel();

    std::int64_t delayOption() const;
    void setDelayOption(std::int64_t option);
    std::uint32_t displayID() const;
    void screenChanged();
    void willDisplayPanel() {}

    const std::vector<ScreenEntry>& screenList() const { return m_screenList; }
    QComboBox* delayOptionsPopup() const { return m_delayOptionsPopup; }
    QComboBox* screensPopup() const { return m_screensPopup; }
    QWidget* screenSelectionView() const { return m_screenSelectionView; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

private:
    std::vector<ScreenEntry> m_screenList;
    std::uint32_t m_mainDisplayID = 0;
    QComboBox* m_delayOptionsPopup = nullptr;
    QComboBox* m_screensPopup = nullptr;
    QWidget* m_screenSelectionView = nullptr;
    QLabel* m_screenshotImageView = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
