#pragma once

// The alert shown while a recording is repaired: a message, an indeterminate spinning indicator as its accessory
// view, and buttons. The engine describes it; the interface draws it as a window-modal sheet and hands back a
// way to end it (setCloseHandler). Used on the main thread only.

#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class XRCapturedMovieRepairProgressPanel
{
public:
    struct Button {
        QString title;
        bool enabled = true;
        bool hidden = false;
    };

    // The accessory view, resizable in width and height, and the spinner inside it with flexible margins on all
    // four sides (so it stays centred), in points.
    static constexpr QSize kAccessorySize{280, 20};
    static constexpr QRect kSpinnerFrame{128, 0, 20, 20};
    // The response the sheet ends with when the panel closes it.
    static constexpr int kCloseResponse = -1;

    static std::shared_ptr<XRCapturedMovieRepairProgressPanel> progressPanel();
    XRCapturedMovieRepairProgressPanel() = default;

    const QString& messageText() const { return m_messageText; }
    void setMessageText(const QString& text) { m_messageText = text; }
    const QString& informativeText() const { return m_informativeText; }
    void setInformativeText(const QString& text) { m_informativeText = text; }
    Button& addButtonWithTitle(const QString& title);
    const std::vector<Button>& buttons() const { return m_buttons; }
    // The spinner animates from creation until the panel closes.
    bool isAnimating() const { return m_animating; }
    bool isClosed() const { return m_closed; }

    // Set by whoever shows the panel: ends its sheet (or its application-modal session) with the response.
    void setCloseHandler(std::function<void(int response)> handler) { m_closeHandler = std::move(handler); }
    // Stops the spinner and ends the sheet with kCloseResponse; later calls do nothing.
    void close();

private:
    QString m_messageText;
    QString m_informativeText;
    std::vector<Button> m_buttons;
    bool m_animating = true;
    bool m_closed = false;
    std::function<void(int)> m_closeHandler;
};
