#pragma once

// The movies view in a window of its own at the top left of the test's X server, as the main window holds it, and
// what the server shows of a widget in it.

#include "app/movies-ui/XRMoviesViewController.h"
#include "tests/common/EventLoop.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace moviesfixtures {

class MoviesViewWindow
{
public:
    // The window holds the controller's view: it goes first.
    ~MoviesViewWindow()
    {
        m_window.reset();
        m_controller.reset();
    }

    // Makes the view (from the library as it stands), lets `prepare` change it before it shows, and shows it at its
    // desired size; whether the server exposed the window.
    template <typename Prepare>
    bool show(Prepare prepare)
    {
        m_controller = std::make_unique<XRMoviesViewController>();
        prepare(*m_controller);
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_controller->view());
        m_window->resize(m_controller->desiredSize().boundedTo(QGuiApplication::primaryScreen()->size()));
        m_window->move(0, 0);
        m_window->show();
        return testsupport::spinUntil([&] { return m_window->windowHandle() && m_window->windowHandle()->isExposed(); });
    }
    bool show()
    {
        return show([](XRMoviesViewController&) {});
    }

    XRMoviesViewController& controller() const { return *m_controller; }
    QWidget& window() const { return *m_window; }

private:
    std::unique_ptr<XRMoviesViewController> m_controller;
    std::unique_ptr<QWidget> m_window;
};

// The widget's pixels as the X server holds them.
inline QImage serverPicture(const QWidget* widget)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return widget->screen()
        ->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

}  // namespace moviesfixtures
