#include "appkit/WindowController.h"

#include <QVariant>

namespace appkit {
namespace {

constexpr char kControllerProperty[] = "appkit.windowController";

}  // namespace

WindowController::WindowController(QWidget* window, QObject* parent) : QObject(parent)
{
    if (window)
        setWindow(window);
}

WindowController::~WindowController()
{
    if (m_window) {
        m_window->setProperty(kControllerProperty, QVariant());
        delete m_window.data();
    }
}

void WindowController::setWindow(QWidget* window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->setProperty(kControllerProperty, QVariant());
    m_window = window;
    if (m_window) {
        m_window->setProperty(kControllerProperty, QVariant::fromValue(QPointer<QObject>(this)));
        windowDidLoad();
    }
}

WindowController* WindowController::windowControllerOf(const QWidget* window)
{
    if (!window)
        return nullptr;
    const QVariant value = window->property(kControllerProperty);
    if (!value.isValid())
        return nullptr;
    return qobject_cast<WindowController*>(value.value<QPointer<QObject>>().data());
}

void WindowController::showWindow(QObject*)
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    if (!m_window->testAttribute(Qt::WA_ShowWithoutActivating))
        m_window->activateWindow();
}

void WindowController::close()
{
    if (m_window)
        m_window->close();
}

}  // namespace appkit
