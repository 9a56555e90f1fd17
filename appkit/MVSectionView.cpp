#include "appkit/MVSectionView.h"

#include "appkit/KitPainting.h"
#include "appkit/MVAnimation.h"
#include "appkit/MVSection.h"
#include "foundation/AppearanceAdditions.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QAbstractScrollArea>
#include <QChildEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace appkit {
namespace {

// A colour in a keyed archive: "NSColorSpace" 1 (calibrated RGB) and "NSRGB", the components as text.
class ColorCoding : public platform::Coding
{
public:
    QColor color;

    static QStringList codingClassHierarchy() { return {QStringLiteral("NSColor"), platform::kNSObjectClass}; }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }

    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        coder.encodeInt32(1, QStringLiteral("NSColorSpace"));
        const QByteArray components = QByteArray::number(color.redF(), 'g', 9) + ' ' + QByteArray::number(color.greenF(), 'g', 9) + ' '
                                      + QByteArray::number(color.blueF(), 'g', 9) + ' ' + QByteArray::number(color.alphaF(), 'g', 9);
        coder.encodeData(components, QStringLiteral("NSRGB"));
    }

    static std::shared_ptr<ColorCoding> decode(platform::KeyedUnarchiver& coder)
    {
        const QList<QByteArray> parts = coder.decodeData(QStringLiteral("NSRGB")).trimmed().replace('\0', ' ').simplified().split(' ');
        std::vector<float> values;
        for (const QByteArray& part : parts) {
            bool ok = false;
            const double value = part.toDouble(&ok);
            if (!ok || !std::isfinite(value))
                break;
            values.push_back(float(std::clamp(value, 0.0, 1.0)));
        }
        if (values.size() < 3 || values.size() > 4) {
            coder.failWithError(platform::Error(QStringLiteral("NSCocoaErrorDomain"), platform::kCoderReadCorruptError,
                                                {{QStringLiteral("NSDebugDescription"), QStringLiteral("The colour is damaged.")}}));
            return nullptr;
        }
        auto decoded = std::make_shared<ColorCoding>();
        decoded->color = QColor::fromRgbF(values[0], values[1], values[2], values.size() == 4 ? values[3] : 1.0f);
        return decoded;
    }
};

class SectionViewCoding : public platform::Coding
{
public:
    const MVSectionView* view = nullptr;
    QRectF frame;
    int headerStyle = 0;
    std::optional<QColor> backgroundColor;

    static QStringList codingClassHierarchy()
    {
        return {QStringLiteral("MVSectionView"), QStringLiteral("NSView"), QStringLiteral("NSResponder"), platform::kNSObjectClass};
    }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }

    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        coder.encodeRect(QRectF(view->geometry()), QStringLiteral("NSFrame"));
        coder.encodeInteger(view->headerStyle(), QStringLiteral("headerStyle"));
        auto color = std::make_shared<ColorCoding>();
        color->color = view->backgroundColor();
        coder.encodeObject(platform::CodingPtr(color), QStringLiteral("backgroundColor"));
    }

    static std::shared_ptr<SectionViewCoding> decode(platform::KeyedUnarchiver& coder)
    {
        auto decoded = std::make_shared<SectionViewCoding>();
        decoded->frame = coder.decodeRect(QStringLiteral("NSFrame"));
        decoded->headerStyle = int(std::clamp<qint64>(coder.decodeInteger(QStringLiteral("headerStyle")), INT_MIN, INT_MAX));
        if (auto color = coder.decodeObjectOfClass<ColorCoding>(QStringLiteral("backgroundColor")))
            decoded->backgroundColor = color->color;
        if (coder.error())
            return nullptr;
        return decoded;
    }
};

}  // namespace

MVSectionView::MVSectionView(QWidget* parent) : QWidget(parent)
{
    m_tileTimer.setSingleShot(true);
    m_tileTimer.setInterval(0);
    connect(&m_tileTimer, &QTimer::timeout, this, [this] { tile(); });
    m_backgroundColor = backgroundColorForStyle();
}

MVSectionView::~MVSectionView()
{
    m_tileTimer.stop();
}

MVSection* MVSectionView::sectionAtIndex(int index) const
{
    return index >= 0 && index < m_sections.size() ? m_sections[index].data() : nullptr;
}

QList<MVSection*> MVSectionView::sections() const
{
    QList<MVSection*> list;
    for (const QPointer<MVSection>& section : m_sections) {
        if (section)
            list.append(section);
    }
    return list;
}

void MVSectionView::addSection(MVSection* section)
{
    if (!section || sections().contains(section))
        return;
    section->setParent(this);
    section->show();
    m_sections.append(section);
    // A section expanded here before keeps showing its content.
    section->setIsCollapsed(isSectionCollapsed(section));
    tile();
}

void MVSectionView::removeSection(MVSection* section)
{
    if (!section || !sections().contains(section))
        return;
    m_sections.removeAll(QPointer<MVSection>(section));
    section->hide();
    section->setParent(nullptr);
    tile();
}

bool MVSectionView::isSectionCollapsed(const MVSection* section) const
{
    return !section || m_sectionStates.value(section->sectionId(), true);
}

double MVSectionView::headerHeightForStyle(int style)
{
    switch (style) {
    case 1:
    case 4:
    case 5:
        return 16;
    case 6:
        return 30;
    default:
        return 20;
    }
}

void MVSectionView::setHeaderStyle(int style)
{
    m_headerStyle = style;
    tile();
}

QColor MVSectionView::backgroundColorForStyle() const
{
    if (mv_isDark(palette()))
        return palette().color(QPalette::Window);
    switch (m_headerStyle) {
    case 1:
        return kit::grey(0.91);
    case 4:
        return kit::grey(0.975);
    case 5:
    case 6:
        return Qt::transparent;
    default:
        return Qt::white;
    }
}

void MVSectionView::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    matchScrollViewBackground();
    update();
}

void MVSectionView::matchScrollViewBackground()
{
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto* scrollArea = qobject_cast<QAbstractScrollArea*>(ancestor);
        if (!scrollArea)
            continue;
        QWidget* viewport = scrollArea->viewport();
        if (viewport->palette().color(QPalette::Window) != m_backgroundColor) {
            QPalette palette = viewport->palette();
            palette.setColor(QPalette::Window, m_backgroundColor);
            viewport->setPalette(palette);
            viewport->setAutoFillBackground(true);
            viewport->update();
        }
        return;
    }
}

QSizeF MVSectionView::sizeForSection(const MVSection* section, bool expanded) const
{
    double height = headerHeight();
    if (expanded && section)
        height += section->contentSize().height();
    return QSizeF(width(), height);
}

void MVSectionView::tile()
{
    if (m_isTiling)
        return;
    m_isTiling = true;
    m_needsTile = false;
    m_tileTimer.stop();
    const int viewWidth = width();
    double y = 1;
    for (MVSection* section : sections()) {
        double height = headerHeight();
        if (!isSectionCollapsed(section))
            height += section->contentSize().height();
        section->setGeometry(QRect(0, int(y), viewWidth, int(std::lround(height))));
        section->setContentFrame(QRectF(0, 0, viewWidth, section->contentSize().height()));
        section->layoutHeader();
        y += height + 1;
    }
    update();
    m_isTiling = false;
}

void MVSectionView::setNeedsTile(bool needsTile)
{
    if (needsTile == m_needsTile)
        return;
    m_needsTile = needsTile;
    if (needsTile)
        m_tileTimer.start();
    else
        m_tileTimer.stop();
}

void MVSectionView::tellDelegate(const char* method, MVSection* section)
{
    if (!m_delegate)
        return;
    const QByteArray signature = QByteArray(method) + "(appkit::MVSectionView*,appkit::MVSection*)";
    if (m_delegate->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature.constData())) < 0)
        return;
    QMetaObject::invokeMethod(m_delegate, method, Qt::DirectConnection, Q_ARG(appkit::MVSectionView*, this),
                              Q_ARG(appkit::MVSection*, section));
}

void MVSectionView::toggleSection(MVSection* section, bool animate)
{
    if (isSectionCollapsed(section))
        expandSection(section, animate);
    else
        collapseSection(section, animate);
}

void MVSectionView::expandSection(MVSection* section, bool animate)
{
    if (!section)
        return;
    QPointer<MVSection> guard(section);
    tellDelegate("sectionViewWillExpandSection", section);
    if (!guard)
        return;
    m_sectionStates.insert(section->sectionId(), false);
    tile();
    section->setIsCollapsed(false);
    if (animate && section->contentView()) {
        section->contentView()->hide();
        repaint();
        section->contentView()->show();
        slide(section, true);
    }
    if (guard)
        tellDelegate("sectionViewDidExpandSection", section);
}

void MVSectionView::collapseSection(MVSection* section, bool animate)
{
    if (!section)
        return;
    QPointer<MVSection> guard(section);
    m_sectionStates.insert(section->sectionId(), true);
    if (animate)
        slide(section, false);
    if (!guard)
        return;
    section->setIsCollapsed(true);
    tile();
    tellDelegate("sectionViewDidCollapseSection", section);
}

void MVSectionView::slide(MVSection* section, bool in)
{
    QWidget* content = section->contentView();
    if (!content)
        return;
    // Frames counted y up in the section: a strip of no height under the header, and the content's full frame.
    const double width = section->width();
    const double sectionHeight = section->height();
    const QRectF closed(0, sectionHeight - section->headerHeight(), width, 0);
    const QRectF open(0, 0, width, section->contentSize().height());
    const QRect closedQt = kit::flipped(closed, sectionHeight).toRect();
    const QRect openQt = kit::flipped(open, sectionHeight).toRect();
    MVViewAnimation animation(0.2, AnimationCurve::EaseInOut);
    animation.setAnimationBlockingMode(AnimationBlockingMode::Blocking);
    animation.setViewAnimations({ViewAnimation{content, in ? closedQt : openQt, in ? openQt : closedQt}});
    animation.startAnimation();
    if (content && in)
        section->setContentFrame(open);
}

void MVSectionView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (m_backgroundColor.isValid())
        painter.fillRect(event->rect(), m_backgroundColor);
}

void MVSectionView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    tile();
}

void MVSectionView::changeEvent(QEvent* event)
{
    // A change of appearance brings back the style's colour, replacing one set by hand.
    if (event->type() == QEvent::PaletteChange)
        setBackgroundColor(backgroundColorForStyle());
    if (event->type() == QEvent::ParentChange && parentWidget()) {
        matchScrollViewBackground();
        setNeedsTile(true);
    }
    QWidget::changeEvent(event);
}

void MVSectionView::childEvent(QChildEvent* event)
{
    if ((event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) && event->child()->isWidgetType() && parentWidget())
        setNeedsTile(true);
    QWidget::childEvent(event);
}

QByteArray MVSectionView::archivedData(platform::Error* error) const
{
    auto coding = std::make_shared<SectionViewCoding>();
    coding->view = this;
    return platform::KeyedArchiver::archivedData(platform::CodingPtr(coding), error);
}

std::unique_ptr<MVSectionView> MVSectionView::unarchived(const QByteArray& data, platform::Error* error)
{
    const auto coding = platform::KeyedUnarchiver::unarchivedObjectOfClass<SectionViewCoding>(data, error);
    if (!coding)
        return nullptr;
    auto view = std::make_unique<MVSectionView>();
    view->setGeometry(coding->frame.toRect());
    view->m_headerStyle = coding->headerStyle;
    view->m_backgroundColor = coding->backgroundColor.value_or(QColor());
    view->tile();
    return view;
}

}  // namespace appkit
