#include "app/movies-ui/XRCropOptionsViewController.h"

#include "app/movies-ui/XRCroppingGeometry.h"
#include "app/movies-ui/XRMoviePreviewAreaViewController.h"
#include "app/store/library/XRCapturedMovie.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

XRCropOptionsViewController::XRCropOptionsViewController(QWidget* parent)
    : XRMovieOptionsViewController(QStringLiteral("crop"), parent)
    , m_mode(new QComboBox(this))
    , m_rectContainer(new QWidget(this))
    , m_buttonsContainer(new QWidget(this))
    , m_xRow(new QWidget(m_rectContainer))
    , m_yRow(new QWidget(m_rectContainer))
    , m_x(new QSpinBox(m_xRow))
    , m_y(new QSpinBox(m_yRow))
    , m_w(new QSpinBox(m_rectContainer))
    , m_h(new QSpinBox(m_rectContainer))
    , m_commit(new QPushButton(QStringLiteral("Commit"), m_buttonsContainer))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), m_buttonsContainer))
    , m_change(new QPushButton(QStringLiteral("Change…"), m_buttonsContainer))
{
    m_mode->setObjectName(QStringLiteral("cropModePopup"));
    m_mode->addItem(QStringLiteral("No Crop"), 0);
    m_mode->addItem(QStringLiteral("Crop to Area"), 1);
    m_mode->addItem(QStringLiteral("Follow the Cursor"), 2);
    m_x->setObjectName(QStringLiteral("cropXField"));
    m_y->setObjectName(QStringLiteral("cropYField"));
    m_w->setObjectName(QStringLiteral("cropWField"));
    m_h->setObjectName(QStringLiteral("cropHField"));
    m_commit->setObjectName(QStringLiteral("commitButton"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_change->setObjectName(QStringLiteral("changeButton"));
    for (QSpinBox* s : {m_x, m_y, m_w, m_h}) {
        s->setRange(-100000, 100000);
        s->setKeyboardTracking(false);
        connect(s, &QSpinBox::valueChanged, this, [this] {
            if (!m_updating)
                changedCropRect();
        });
    }
    const auto row = [](QWidget* host, const QString& title, QSpinBox* box) {
        auto* l = new QHBoxLayout(host);
        l->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(title, host);
        label->setMinimumWidth(54);
        l->addWidget(label);
        l->addWidget(box, 1);
    };
    row(m_xRow, QStringLiteral("X:"), m_x);
    row(m_yRow, QStringLiteral("Y:"), m_y);
    auto* rect = new QVBoxLayout(m_rectContainer);
    rect->setContentsMargins(0, 0, 0, 0);
    rect->addWidget(m_xRow);
    rect->addWidget(m_yRow);
    auto* wRow = new QWidget(m_rectContainer);
    auto* hRow = new QWidget(m_rectContainer);
    m_w->setParent(wRow);
    m_h->setParent(hRow);
    row(wRow, QStringLiteral("Width:"), m_w);
    row(hRow, QStringLiteral("Height:"), m_h);
    rect->addWidget(wRow);
    rect->addWidget(hRow);
    auto* buttons = new QHBoxLayout(m_buttonsContainer);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(m_change);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_commit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_mode);
    layout->addWidget(m_rectContainer);
    layout->addWidget(m_buttonsContainer);
    layout->addStretch();
    connect(m_mode, &QComboBox::activated, this, [this] { changeCropMode(m_mode->currentData().toInt()); });
    connect(m_change, &QPushButton::clicked, this, [this] {
        if (auto* area = previewArea())
            area->enterCroppingMode();
        updateCropRectUI();
        m_w->setFocus();
        m_w->selectAll();
    });
    connect(m_commit, &QPushButton::clicked, this, [this] {
        if (auto* area = previewArea())
            area->commitCropping();
        updateCropRectUI();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (auto* area = previewArea())
            area->cancelCropping();
        updateCropRectUI();
    });
    updateCropRectUI();
}

void XRCropOptionsViewController::setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie)
{
    XRMovieOptionsViewController::setSelectedMovie(movie);
    updateCropRectUI();
}

void XRCropOptionsViewController::paneWillDisappear()
{
    if (auto* area = previewArea())
        area->cancelCropping();
    updateCropRectUI();
}

void XRCropOptionsViewController::croppingViewDidChangeCrop()
{
    updateCropRectUI();
}

std::shared_ptr<XRCapturedMovieCrop> XRCropOptionsViewController::currentCrop() const
{
    auto* area = previewArea();
    if (area && area->mode() == XRMoviePreviewAreaViewController::Cropping)
        return area->croppingView()->crop();
    if (m_selectedMovie && m_selectedMovie->options()->crop())
        return m_selectedMovie->options()->crop();
    return XRCapturedMovieCrop::noCrop();
}

void XRCropOptionsViewController::changeCropMode(int tag)
{
    auto* area = previewArea();
    if (!area)
        return;
    if (area->mode() != XRMoviePreviewAreaViewController::Viewing)
        area->commitCropping();
    if (tag == 1)
        area->enterAreaCroppingMode();
    else if (tag == 2)
        area->enterFollowCursorCroppingMode();
    else if (tag == 0)
        area->directlySetCrop(XRCapturedMovieCrop::noCrop());
    updateCropRectUI();
}

void XRCropOptionsViewController::changedCropRect()
{
    const auto c = currentCrop();
    auto* area = previewArea();
    if (c->mode() == XRMovieCropModeNone || !m_selectedMovie || !area)
        return;
    const XRCapturedMovieInfo::Size s = m_selectedMovie->originalSize();
    const QSize original(s.width, s.height);
    if (c->mode() == XRMovieCropModeFollowCursor) {
        const QSize size = xrcropping::typedFollowCursorSize(m_w->value(), m_h->value(), original);
        area->croppingView()->setCrop(XRCapturedMovieCrop::cropToFollowCursor(c->followCursorMode(), size.width(), size.height()));
    } else {
        const XRCropRect r = xrcropping::typedAreaRect(m_x->value(), m_y->value(), m_w->value(), m_h->value(), original);
        area->croppingView()->setCrop(XRCapturedMovieCrop::cropToRect(r));
    }
    updateCropRectUI();
}

void XRCropOptionsViewController::updateCropRectUI()
{
    m_updating = true;
    const auto c = m_selectedMovie ? currentCrop() : XRCapturedMovieCrop::noCrop();
    m_mode->setEnabled(bool(m_selectedMovie));
    const int index = m_mode->findData(int(c->mode()));
    if (index >= 0) {
        m_mode->setCurrentIndex(index);
        m_rectContainer->setVisible(c->mode() != XRMovieCropModeNone);
        m_buttonsContainer->setVisible(c->mode() != XRMovieCropModeNone);
    }
    m_xRow->setVisible(c->followCursorMode() == 0);
    m_yRow->setVisible(c->followCursorMode() == 0);
    auto* area = previewArea();
    const bool editing = area && area->mode() == XRMoviePreviewAreaViewController::Cropping;
    for (QSpinBox* s : {m_x, m_y, m_w, m_h})
        s->setEnabled(editing);
    m_commit->setVisible(editing);
    m_cancel->setVisible(editing);
    m_change->setVisible(!editing);
    const XRCropRect r = c->cropRect();
    m_x->setValue(r.x);
    m_y->setValue(r.y);
    m_w->setValue(r.width);
    m_h->setValue(r.height);
    m_updating = false;
}

QSpinBox* XRCropOptionsViewController::field(char which) const
{
    switch (which) {
    case 'x': return m_x;
    case 'y': return m_y;
    case 'w': return m_w;
    default: return m_h;
    }
}
