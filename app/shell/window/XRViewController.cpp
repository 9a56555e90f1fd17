#include "app/shell/window/XRViewController.h"

#include "appkit/WindowController.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

XRViewController::XRViewController(QObject* parent) : appkit::MVRespondingViewController(parent) {}

XRViewController::~XRViewController()
{
    // The view goes with its controller, wherever it is shown.
    delete view();
}

QWidget* XRViewController::loadedView()
{
    if (!view())
        loadView();
    return view();
}

void XRViewController::loadView()
{
    QWidget* built = nullptr;
    try {
        built = makeView();
    } catch (...) {
        // A view that cannot be built after an update moved the program away is the likely cause; say so.
        const QString programFolder = QCoreApplication::applicationDirPath();
        if (!QFileInfo::exists(programFolder))
            MVLog(kMVLogLevelError, "Application bundle path not found. Supposed to be at %s", qUtf8Printable(programFolder));
        throw;
    }
    // A view that was given a size keeps it as its minimum; one built by layouts answers its fitting size.
    mMinimumViewSize = built->testAttribute(Qt::WA_Resized) ? built->size() : built->sizeHint().expandedTo(QSize(0, 0));
    setView(built);
    viewDidLoad();
}

QWidget* XRViewController::makeView()
{
    return new QWidget;
}

QSize XRViewController::minimumSize()
{
    loadedView();
    return mMinimumViewSize;
}

QSize XRViewController::desiredSize()
{
    loadedView();
    return mMinimumViewSize;
}

QWidget* XRViewController::window() const
{
    QWidget* widget = view();
    if (!widget || !widget->parentWidget())
        return nullptr;
    return widget->window();
}

appkit::WindowController* XRViewController::windowController() const
{
    QWidget* shown = window();
    return shown ? appkit::WindowController::windowControllerOf(shown) : nullptr;
}

void XRViewController::willBeDisplayedInWindow(QWidget*, double) {}

void XRViewController::willBeRemoved() {}

void XRViewController::windowDidBecomeKey() {}
