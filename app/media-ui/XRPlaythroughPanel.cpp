#include "app/media-ui/XRPlaythroughPanel.h"

#include "app/media/XRAudioRecordingController.h"
#include "app/media/devices/AudioSystem.h"
#include "app/media/loopback/XRSystemAudio.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

XRPlaythroughPanel* XRPlaythroughPanel::playthroughPanel(QWidget* parent)
{
    return new XRPlaythroughPanel(parent);
}

XRPlaythroughPanel::XRPlaythroughPanel(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Play-through Device"));
    auto* layout = new QVBoxLayout(this);
    m_messageField = new QLabel(this);
    m_messageField->setWordWrap(true);
    m_audoDevicesPopup = new QComboBox(this);
    m_okButton = new QPushButton(tr("OK"), this);
    m_okButton->setDefault(true);
    layout->addWidget(m_messageField);
    layout->addWidget(m_audoDevicesPopup);
    layout->addWidget(m_okButton, 0, Qt::AlignRight);
    connect(m_okButton, &QPushButton::clicked, this, [this] { done(1); });
    connect(m_audoDevicesPopup, &QComboBox::currentIndexChanged, this, [this] { updateOKButton(); });
    reloadDevicesPopup();
}

void XRPlaythroughPanel::reloadDevicesPopup()
{
    const QString selected = selectedDeviceUID();
    m_audoDevicesPopup->clear();
    m_audoDevicesPopup->addItem(tr("Off"), QString());
    m_audoDevicesPopup->insertSeparator(1);
    if (const auto outputs = AudioSystem::system().outputDevices()) {
        for (const auto& device : *outputs) {
            const QString uid = device->UID();
            if (uid.isEmpty() || XRSystemAudio::isDeviceForSystemAudioRecording(uid))
                continue;
            m_audoDevicesPopup->addItem(device->name(), uid);
        }
    }
    setSelectedDeviceUID(selected);
    updateOKButton();
}

void XRPlaythroughPanel::setSelectedDeviceUID(const QString& uid)
{
    const int index = uid.isEmpty() ? 0 : m_audoDevicesPopup->findData(uid);
    m_audoDevicesPopup->setCurrentIndex(index < 0 ? 0 : index);
}

QString XRPlaythroughPanel::selectedDeviceUID() const
{
    return m_audoDevicesPopup->currentData().toString();
}

void XRPlaythroughPanel::setMessage(const QString& message)
{
    m_messageField->setText(message);
}

QString XRPlaythroughPanel::message() const
{
    return m_messageField->text();
}

void XRPlaythroughPanel::updateOKButton()
{
    m_okButton->setEnabled(m_audoDevicesPopup->currentIndex() >= 0);
}

int XRPlaythroughPanel::runModal()
{
    raise();
    activateWindow();
    return exec();
}

void XRPlaythroughPanel::installAsPlaythroughChooser()
{
    XRAudioRecordingController::Services services = XRAudioRecordingController::services();
    services.choosePlaythroughDevice = [](const QString& preselected, const QString& message) {
        XRPlaythroughPanel panel(nullptr);
        panel.setMessage(message);
        panel.setSelectedDeviceUID(preselected);
        panel.runModal();
        return panel.selectedDeviceUID();
    };
    XRAudioRecordingController::setServices(services);
}
