#include "app/recording-ui/XRRecordingUIServices.h"

#include "app/capture/session/XRRecordingControllerServices.h"
#include "app/capture/session/XRRecordingShell.h"
#include "app/recording-ui/XRCountdownController.h"
#include "app/recording-ui/XRScreenSelectionController.h"

namespace {

// The selection answers from inside its own handlers: it goes after they return.
void deleteLater(XRScreenSelectionController* controller)
{
    if (controller)
        controller->deleteLater();
}

// Errors go to whichever shell is installed when one happens.
void presentError(const platform::Error& error)
{
    XRRecordingControllerServices::installedShell()->presentErrorApplicationModal(error);
}

}  // namespace

XRRecordingUIServices::XRRecordingUIServices() : m_selection(nullptr, &deleteLater) {}

XRRecordingUIServices::~XRRecordingUIServices() = default;

std::shared_ptr<XRRecordingUIServices> XRRecordingUIServices::shared()
{
    // Never destroyed: its windows belong to the application object, which is gone by the time statics go.
    static auto* services = new std::shared_ptr<XRRecordingUIServices>(std::make_shared<XRRecordingUIServices>());
    return *services;
}

void XRRecordingUIServices::install()
{
    XRRecordingControllerServices::setInterface(shared());
}

void XRRecordingUIServices::showScreenSelection(std::shared_ptr<XRSessionOptions> options,
                                                std::function<void(bool record)> answer)
{
    // A new selection for each start; one still open answers NO first.
    if (m_selection)
        m_selection->cancelButton();
    m_selection.reset(new XRScreenSelectionController(std::move(options), &presentError));
    XRScreenSelectionController* selection = m_selection.get();
    selection->showScreenSelection([this, selection, answer = std::move(answer)](bool record) {
        if (m_selection.get() == selection)
            m_selection.reset();
        if (answer)
            answer(record);
    });
}

XRCountdownController& XRRecordingUIServices::countdown()
{
    if (!m_countdown)
        m_countdown = std::make_unique<XRCountdownController>();
    return *m_countdown;
}

void XRRecordingUIServices::startCountdown(std::uint32_t displayID, std::uint64_t* finishHostTime,
                                           std::function<void()> finished)
{
    countdown().startCountdownOnScreen(displayID, finishHostTime, std::move(finished));
}

bool XRRecordingUIServices::isCountingDown()
{
    return m_countdown && m_countdown->isCountingDown();
}

void XRRecordingUIServices::stopCountdown()
{
    if (m_countdown)
        m_countdown->stop();
}
