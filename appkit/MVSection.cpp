#include "appkit/MVSection.h"

#include "appkit/KitPainting.h"
#include "appkit/MVDisclosureButton.h"
#include "appkit/MVSectionView.h"
#include "foundation/AppearanceAdditions.h"
#include "foundation/GradientAdditions.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <atomic>
#include <cmath>

namespace appkit {
namespace {

constexpr double kLoneHeaderHeight = 18.0;

quint64 nextSectionId()
{
    static std::atomic<quint64> next{1};
    return next++;
}

// Triangle x and disclosure style per header style.
constexpr double kTriangleX[] = {8, 8, 4, 4, 8, 8, 8};
constexpr int kDisclosureStyle[] = {0, 1, 1, 1, 1, 1, 1};

QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

}  // namespace

MVSection::MVSection(QWidget* parent) : QWidget(parent), m_sectionId(nextSectionId())
{
    // Headers look different when the application is not the active one.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { update(); });
    m_disclosureTriangle = new MVDisclosureButton(this);
    m_disclosureTriangle->setGeometry(0, 0, 16, 16);
    connect(m_disclosureTriangle, &QAbstractButton::clicked, this, [this] {
        // The button toggled itself; the section view decides and sets the state it shows.
        m_disclosureTriangle->setChecked(isExpanded());
        toggleSection(m_disclosureTriangle);
    });
    m_title = QStringLiteral("Section");
    setContentView(new QWidget);
    setCollapsable(true);
}

MVSection::MVSection(const QString& title, QWidget* contentView, QWidget* parent) : MVSection(parent)
{
    const QSize contentSize = contentView ? contentView->size() : QSize();
    resize(contentSize.width(), int(contentSize.height() + kLoneHeaderHeight));
    setTitle(title);
    setContentView(contentView);
}

MVSection::~MVSection() = default;

void MVSection::setContentView(QWidget* contentView)
{
    if (contentView == m_contentView)
        return;
    delete m_contentView;
    m_contentView = contentView;
    m_contentSize = contentView ? QSizeF(contentView->size()) : QSizeF();
    if (contentView) {
        contentView->hide();
        contentView->setParent(this);
        m_contentFrame = QRectF(QPointF(0, 0), m_contentSize);
        setContentFrame(m_contentFrame);
        contentView->hide();
    }
}

void MVSection::setContentFrame(const QRectF& frame)
{
    m_contentFrame = frame;
    if (m_contentView)
        m_contentView->setGeometry(kit::flipped(frame, height()).toRect());
}

void MVSection::setCollapsable(bool collapsable)
{
    m_collapsable = collapsable;
    m_disclosureTriangle->setHidden(!collapsable);
    m_disclosureTriangle->setEnabled(collapsable);
}

void MVSection::setIsCollapsed(bool collapsed)
{
    if (!m_contentView)
        return;
    if (collapsed) {
        m_contentView->hide();
        m_disclosureTriangle->setChecked(false);
    } else {
        m_contentView->show();
        m_disclosureTriangle->setChecked(true);
    }
}

MVSectionView* MVSection::sectionView() const
{
    return qobject_cast<MVSectionView*>(parentWidget());
}

bool MVSection::isExpanded() const
{
    const MVSectionView* view = sectionView();
    return !view || !view->isSectionCollapsed(this);
}

QSizeF MVSection::currentSize() const
{
    const MVSectionView* view = sectionView();
    return view ? view->sizeForSection(this, isExpanded()) : QSizeF(size());
}

double MVSection::headerHeight() const
{
    const MVSectionView* view = sectionView();
    return view ? view->headerHeight() : kLoneHeaderHeight;
}

int MVSection::headerStyle() const
{
    const MVSectionView* view = sectionView();
    return view ? view->headerStyle() : 1;
}

QRectF MVSection::headerRect() const
{
    const double header = headerHeight();
    return QRectF(0, height() - header, width(), header);
}

void MVSection::toggleSection(QObject*)
{
    if (MVSectionView* view = sectionView())
        view->toggleSection(this, true);
}

bool MVSection::inHeader(QPointF qtPoint) const
{
    const QPointF point(qtPoint.x(), height() - qtPoint.y());
    const QRectF header = headerRect();
    return point.x() >= header.left() && point.x() < header.right() && point.y() >= header.top() && point.y() < header.bottom();
}

void MVSection::mousePressEvent(QMouseEvent* event)
{
    if (inHeader(event->position())) {
        m_mouseIsDownInHeader = true;
        update();
    }
    QWidget::mousePressEvent(event);
    event->accept();  // so the release comes here too
}

void MVSection::mouseMoveEvent(QMouseEvent* event)
{
    const bool inside = inHeader(event->position());
    if (inside != m_mouseIsDownInHeader) {
        m_mouseIsDownInHeader = inside;
        update();
    }
}

void MVSection::mouseReleaseEvent(QMouseEvent* event)
{
    m_mouseIsDownInHeader = false;
    update();
    // The release alone decides, wherever the press began.
    if (inHeader(event->position())) {
        if (m_disclosureTriangle->isEnabled())
            toggleSection(this);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void MVSection::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The content keeps its distance from the bottom and follows the width.
    QRectF frame = m_contentFrame;
    if (event->oldSize().isValid())
        frame.setWidth(frame.width() + event->size().width() - event->oldSize().width());
    setContentFrame(frame);
    layoutHeader();
}

void MVSection::layoutHeader()
{
    const int style = headerStyle();
    if (!m_collapsable) {
        m_disclosureTriangle->setGeometry(0, 0, 0, 0);
        m_disclosureTriangle->setEnabled(false);
        return;
    }
    if (style < 0 || style > 6)
        return;
    const QRectF header = headerRect();
    const double middle = header.y() + header.height() / 2.0;
    const double y = std::floor(middle - m_disclosureTriangle->height() / 2.0);
    m_disclosureTriangle->setGeometry(kit::flipped(QRectF(kTriangleX[style], y, 16, 16), height()).toRect());
    m_disclosureTriangle->setDisclosureStyle(kDisclosureStyle[style]);
}

QFont MVSection::titleFont(int style) const
{
    if (style == 0)
        return kit::boldSystemFont(12);
    if (style == 6)
        return kit::systemFont(13, QFont::Medium);
    return kit::boldSystemFont(10);
}

QColor MVSection::titleColor(int style) const
{
    const bool dark = mv_isDark(palette());
    switch (style) {
    case 0:
        return Qt::white;
    case 1:
        return kit::grey(0.4);
    case 2:
        return kit::grey(0.22);
    case 3:
        return kit::grey(0.32);
    case 4:
    case 5:
        return dark ? QColor(Qt::white) : kit::grey(0.32);
    default: {
        QColor secondary = palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.55f);
        return secondary;
    }
    }
}

double MVSection::titleX(int style) const
{
    const QRect triangle = m_disclosureTriangle->geometry();
    const double triangleRight = triangle.width() > 0 || triangle.x() > 0 ? triangle.x() + triangle.width() : 0.0;
    switch (style) {
    case 0:
    case 1:
        return 24;
    case 2:
        return 22;
    case 6:
        return triangle.width() > 0 ? triangleRight + 6 : 10;
    default:
        return triangleRight + 6;
    }
}

QPointF MVSection::titleOrigin() const
{
    const int style = headerStyle();
    const QRectF header = headerRect();
    const double titleHeight = kit::textSize(m_title, titleFont(style)).height();
    const double y = style == 0 ? header.y() + 2 : std::floor(header.y() + header.height() / 2.0 - titleHeight / 2.0);
    return QPointF(titleX(style), y);
}

void MVSection::paintEvent(QPaintEvent*)
{
    layoutHeader();
    const int style = headerStyle();
    if (style < 0 || style > 6)
        return;
    QPainter painter(this);
    kit::flipPainter(painter, height());
    drawHeader(painter, style);
    if (!m_title.isEmpty()) {
        const QFont font = titleFont(style);
        const QRectF box(titleOrigin(), kit::textSize(m_title, font));
        if (style == 2)
            kit::drawText(painter, box.translated(0, -1), m_title, font, kit::grey(1.0, 0.5));
        kit::drawText(painter, box, m_title, font, titleColor(style));
    }
}

void MVSection::drawHeader(QPainter& painter, int style)
{
    const QRectF header = headerRect();
    auto lines = [&](const QColor& color) {
        painter.fillRect(QRectF(header.x(), header.y(), header.width(), 1), color);
        painter.fillRect(QRectF(header.x(), header.y() + header.height() - 1, header.width(), 1), color);
    };
    const bool dark = mv_isDark(palette());
    switch (style) {
    case 0: {
        const bool active = isActiveWindow() && QGuiApplication::applicationState() == Qt::ApplicationActive;
        const Gradient gradient = active ? Gradient(rgb(0.28, 0.55, 0.96), rgb(0.42, 0.62, 0.93))
                                         : Gradient(kit::grey(0.64), kit::grey(0.7));
        gradient.drawInRect(painter, header, 90);
        break;
    }
    case 1: {
        const bool pressed = m_mouseIsDownInHeader;
        painter.fillRect(header, pressed ? rgb(0.804, 0.82, 0.859) : rgb(0.871, 0.886, 0.929));
        const Gradient lower = pressed ? Gradient(rgb(0.784, 0.804, 0.847), rgb(0.702, 0.733, 0.792))
                                       : Gradient(rgb(0.851, 0.871, 0.914), rgb(0.761, 0.796, 0.859));
        lower.drawInRect(painter, QRectF(header.x(), header.y(), header.width(), std::floor(header.height() / 2.0)), 90);
        lines(kit::grey(0.51));
        break;
    }
    case 2:
        Gradient(rgb(0.74, 0.76, 0.83), rgb(0.92, 0.93, 0.97)).drawInRect(painter, header, 90);
        lines(kit::grey(0.6));
        break;
    case 3:
    case 4:
        Gradient(QColor::fromRgbF(0, 0, 0, 0.05f), QColor::fromRgbF(0, 0, 0, 0.02f)).drawInRect(painter, header, 90);
        lines(QColor::fromRgbF(0, 0, 0, 0.2f));
        break;
    case 5:
        painter.fillRect(QRectF(0, 0, width(), 1), dark ? palette().color(QPalette::Mid) : kit::grey(0.83));
        break;
    default:
        break;
    }
}

}  // namespace appkit
