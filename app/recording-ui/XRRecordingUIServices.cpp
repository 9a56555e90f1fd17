#include "app/recording-ui/XRRecordingUIServices.h"

#include "app/recording-ui/XRCountdownController.h"
#include "app/recording-ui/XRScreenSelectionController.h"

namespace {

// The selection answers from inside its own handlers: it goes after they return.
void deleteLater(XRScreenSelectionController* controller)
{
    if (controller)
        controller->deleteLater();
}

}  // namespace

XRRecordingUIServices::XRRecordingUIServices() : m_selection(nullptr, &deleteLater) {}

XRRecordingUIServices::~XRRecordingUIServices() = default;

XRRecordingUIServices& XRRecordingUIServices::shared()
{
    // Left alive at exit: its windows belong to the application object, which is gone by then.
    static auto* services = new XRRecordingUIServices;
    return *services;
}

void XRRecordingUIServices::install(XRRecordingControllerServices& services)
{
    XRRecordingUIServices& ui = shared();
    ui.setPresentError(services.shell.presentErrorApplicationModal);
    services.interface.showScreenSelection = [](std::shared_ptr<XRSessionOptions> options, std::function<void(bool)> answer) {
        shared().showScreenSelection(std::move(options), std::move(answer));
    };
    services.interface.startCountdown = [](std::uint32_t displayID, std::uint64_t* finish, std::function<void()> finished) {
        shared().startCountdown(displayID, finish, std::move(finished));
    };
    services.interface.isCountingDown = [] { return shared().isCountingDown(); };
    services.interface.stopCountdown = [] { shared().stopCountdown(); };
}

void XRRecordingUIServices::showScreenSelection(std::shared_ptr<XRSessionOptions> options,
                                                std::function<void(bool record)> answer)
{
    // A new selection for each start; one still open answers NO first.
    if (m_selection)
        m_selection->cancelButton();
    m_selection.reset(new XRScreenSelectionController(std::move(options), m_presentError));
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

bool XRRecordingUIServices::isCountingDown() const
{
    return m_countdown && m_countdown->isCountingDown();
}

void XRRecordingUIServices::stopCountdown()
{
    if (m_countdown)
        m_countdown->stop();
}
