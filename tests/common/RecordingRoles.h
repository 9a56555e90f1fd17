#pragma once

// The recording interface and shell of a test that replaces one or two of their members: the stand-ins with
// those members handed in as functions.

#include "app/capture/session/XRRecordingInterface.h"
#include "app/capture/session/XRRecordingShell.h"

#include <functional>
#include <memory>

namespace testroles {

// The stand-in interface whose area selection is the test's.
class ScreenSelection final : public XRRecordingInterfaceStandIn
{
public:
    using Select = std::function<void(std::shared_ptr<XRSessionOptions> options, std::function<void(bool)> answer)>;
    explicit ScreenSelection(Select select) : m_select(std::move(select)) {}
    void showScreenSelection(std::shared_ptr<XRSessionOptions> options, std::function<void(bool)> answer) override
    {
        m_select(std::move(options), std::move(answer));
    }

private:
    Select m_select;
};

// The stand-in shell that hands every error it is asked to present, on the main window or application-modal, to
// the test.
class ErrorPresenter final : public XRRecordingShellStandIn
{
public:
    explicit ErrorPresenter(std::function<void(const platform::Error&)> present) : m_present(std::move(present)) {}
    void presentErrorApplicationModal(const platform::Error& error) override { m_present(error); }
    void presentErrorOnMainWindow(const platform::Error& error) override { m_present(error); }

private:
    std::function<void(const platform::Error&)> m_present;
};

}  // namespace testroles
