#pragma once

// The small modal panel in which the user picks the device that plays the system audio during a recording
// (or "Off") when the usual choice would not be heard. Main thread.

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

class XRPlaythroughPanel : public QDialog
{
    Q_OBJECT
public:
    static XRPlaythroughPanel* playthroughPanel(QWidget* parent = nullptr);

    // Empty for "Off".
    void setSelectedDeviceUID(const QString& uid);
    QString selectedDeviceUID() const;
    void setMessage(const QString& message);
    QString message() const;
    // "Off", a separator, then every output device but the loopback.
    void reloadDevicesPopup();
    // Runs modally until OK; returns 1.
    int runModal();
    QComboBox* audoDevicesPopup() const { return m_audoDevicesPopup; }

    // Installs the panel as the audio recording controller's way of asking for a playthrough device.
    static void installAsPlaythroughChooser();

private:
    explicit XRPlaythroughPanel(QWidget* parent);
    void updateOKButton();

    QLabel* m_messageField = nullptr;
    QComboBox* m_audoDevicesPopup = nullptr;
    QPushButton* m_okButton = nullptr;
};
