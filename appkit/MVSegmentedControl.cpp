#include "appkit/MVSegmentedControl.h"

#include "appkit/ActionRouter.h"
#include "appkit/KitPainting.h"
#include "platform/Assert.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace appkit {

struct MVSegmentedControl::DecodedState
{
    QRectF frame;
    qint64 tag = 0;
    int style = 3;
    int trackingMode = SelectOne;
    std::vector<std::shared_ptr<MVSegmentedCell>> segments;
    std::set<int> selectedSegments;
};

namespace {

// Archives of MVSegmentedControl are never decoded from anything but our own files; still, nothing in one may
// end the program or hold it up: more ranges, or more or larger indexes, than a control can hold fail the decoding.
constexpr qint64 kMaxArchivedRanges = 4096;
constexpr qint64 kMaxArchivedIndex = 1 << 16;

// The platform's index set: "NSRangeCount", then one range as "NSLocation" and "NSLength", or several as
// "NSRangeData", pairs of base-128 numbers.
class IndexSetCoding : public platform::Coding
{
public:
    std::set<int> indexes;

    static QStringList codingClassHierarchy()
    {
        return {QStringLiteral("NSMutableIndexSet"), QStringLiteral("NSIndexSet"), platform::kNSObjectClass};
    }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }

    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        std::vector<std::pair<qint64, qint64>> ranges;
        for (int index : indexes) {
            if (!ranges.empty() && ranges.back().first + ranges.back().second == index)
                ++ranges.back().second;
            else
                ranges.emplace_back(index, 1);
        }
        coder.encodeInt64(static_cast<qint64>(ranges.size()), QStringLiteral("NSRangeCount"));
        if (ranges.size() == 1) {
            coder.encodeInt64(ranges.front().first, QStringLiteral("NSLocation"));
            coder.encodeInt64(ranges.front().second, QStringLiteral("NSLength"));
        } else if (ranges.size() > 1) {
            QByteArray data;
            auto put = [&data](quint64 value) {
                do {
                    const quint8 low = value & 0x7f;
                    value >>= 7;
                    data.append(char(value ? (low | 0x80) : low));
                } while (value);
            };
            for (const auto& [location, length] : ranges) {
                put(quint64(location));
                put(quint64(length));
            }
            coder.encodeData(data, QStringLiteral("NSRangeData"));
        }
    }

    static std::shared_ptr<IndexSetCoding> decode(platform::KeyedUnarchiver& coder)
    {
        auto set = std::make_shared<IndexSetCoding>();
        const qint64 count = coder.decodeInt64(QStringLiteral("NSRangeCount"));
        auto addRange = [&](qint64 location, qint64 length) {
            if (location < 0 || length < 0 || location + length > kMaxArchivedIndex
                || qint64(set->indexes.size()) + length > kMaxArchivedIndex)
                return false;
            for (qint64 index = location; index < location + length; ++index)
                set->indexes.insert(int(index));
            return true;
        };
        bool sound = count >= 0 && count <= kMaxArchivedRanges;
        if (sound && count == 1) {
            sound = addRange(coder.decodeInt64(QStringLiteral("NSLocation")), coder.decodeInt64(QStringLiteral("NSLength")));
        } else if (sound && count > 1) {
            const QByteArray data = coder.decodeData(QStringLiteral("NSRangeData"));
            qsizetype at = 0;
            auto take = [&](qint64* value) {
                quint64 result = 0;
                for (int shift = 0; at < data.size() && shift < 63; shift += 7) {
                    const quint8 byte = quint8(data.at(at++));
                    result |= quint64(byte & 0x7f) << shift;
                    if (!(byte & 0x80)) {
                        *value = qint64(std::min<quint64>(result, quint64(kMaxArchivedIndex) + 1));
                        return true;
                    }
                }
                return false;
            };
            for (qint64 range = 0; sound && range < count; ++range) {
                qint64 location = 0, length = 0;
                sound = take(&location) && take(&length) && addRange(location, length);
            }
        }
        if (!sound) {
            coder.failWithError(platform::Error(QStringLiteral("NSCocoaErrorDomain"), platform::kCoderReadCorruptError,
                                                {{QStringLiteral("NSDebugDescription"), QStringLiteral("The index set is damaged.")}}));
            return nullptr;
        }
        return set;
    }
};

// The same read from an archive that holds an immutable index set.
class ImmutableIndexSetCoding : public IndexSetCoding
{
public:
    static QStringList codingClassHierarchy() { return {QStringLiteral("NSIndexSet"), platform::kNSObjectClass}; }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    static std::shared_ptr<IndexSetCoding> decode(platform::KeyedUnarchiver& coder) { return IndexSetCoding::decode(coder); }
};

}  // namespace

// The control as an archived object: written from a live control, read into the state a new control is made of.
class SegmentedControlCoding : public platform::Coding, public std::enable_shared_from_this<SegmentedControlCoding>
{
public:
    const MVSegmentedControl* control = nullptr;
    MVSegmentedControl::DecodedState state;

    static QStringList codingClassHierarchy()
    {
        return {QStringLiteral("MVSegmentedControl"), QStringLiteral("NSView"), QStringLiteral("NSResponder"),
                platform::kNSObjectClass};
    }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }

    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        coder.encodeRect(QRectF(control->geometry()), QStringLiteral("NSFrame"));
        coder.encodeInt32(static_cast<qint32>(control->m_tag), QStringLiteral("tag"));
        coder.encodeInt32(control->m_style, QStringLiteral("style"));
        coder.encodeInt32(control->m_trackingMode, QStringLiteral("trackingMode"));
        QVariantList segments;
        for (const auto& segment : control->m_segments)
            segments.append(QVariant::fromValue<platform::CodingPtr>(segment));
        coder.encodeObject(segments, QStringLiteral("segments"));
        auto selected = std::make_shared<IndexSetCoding>();
        selected->indexes = control->m_selectedSegments;
        coder.encodeObject(platform::CodingPtr(selected), QStringLiteral("selectedSegments"));
    }

    static std::shared_ptr<SegmentedControlCoding> decode(platform::KeyedUnarchiver& coder)
    {
        platform::registerCodingClass<MVSegmentedCell>();
        platform::registerCodingClass<IndexSetCoding>();
        platform::registerCodingClass<ImmutableIndexSetCoding>();
        auto decoded = std::make_shared<SegmentedControlCoding>();
        MVSegmentedControl::DecodedState& state = decoded->state;
        state.frame = coder.decodeRect(QStringLiteral("NSFrame"));
        if (coder.containsValueForKey(QStringLiteral("tag")))
            state.tag = coder.decodeInt32(QStringLiteral("tag"));
        if (coder.containsValueForKey(QStringLiteral("style")))
            state.style = coder.decodeInt32(QStringLiteral("style"));
        // Without "trackingMode" the mode stays 0 and the style is the one just read.
        if (coder.containsValueForKey(QStringLiteral("trackingMode")))
            state.trackingMode = coder.decodeInt32(QStringLiteral("trackingMode"));
        const QVariantList segments = coder.decodeObjectOfClasses(
            {platform::kNSArrayClass, MVSegmentedCell::codingClassHierarchy().first()}, QStringLiteral("segments")).toList();
        for (const QVariant& item : segments) {
            auto segment = std::dynamic_pointer_cast<MVSegmentedCell>(item.value<platform::CodingPtr>());
            if (segment)
                state.segments.push_back(segment);
        }
        const QVariant selection = coder.decodeObjectOfClasses(
            {IndexSetCoding::codingClassHierarchy().first(), ImmutableIndexSetCoding::codingClassHierarchy().first()},
            QStringLiteral("selectedSegments"));
        if (auto selected = std::dynamic_pointer_cast<IndexSetCoding>(selection.value<platform::CodingPtr>()))
            state.selectedSegments = selected->indexes;
        // A style number outside the table is a programming error in code, but only damage in a file.
        if (state.style < 0 || state.style > 6) {
            coder.failWithError(platform::Error(QStringLiteral("NSCocoaErrorDomain"), platform::kCoderReadCorruptError,
                                                {{QStringLiteral("NSDebugDescription"), QStringLiteral("Unknown style")}}));
            return nullptr;
        }
        if (coder.error())
            return nullptr;
        return decoded;
    }
};

MVSegmentedControl::MVSegmentedControl(QWidget* parent) : QWidget(parent)
{
    setStyle(3);
    setSegmentCount(2);
    for (const auto& segment : m_segments)
        segment->setWidth(40);
}

MVSegmentedControl::MVSegmentedControl(const DecodedState& state) : QWidget(nullptr)
{
    setGeometry(state.frame.toRect());
    m_tag = state.tag;
    setStyle(state.style);
    m_trackingMode = state.trackingMode;
    m_segments = state.segments;
    for (const auto& segment : m_segments)
        segment->setSegmentedControl(this);
    for (int index : state.selectedSegments) {
        if (index < segmentCount())
            m_selectedSegments.insert(index);
    }
    // Keep a segment's state in step with the selection, whatever the file said.
    for (int index = 0; index < segmentCount(); ++index)
        m_segments[size_t(index)]->setState(isSelectedForSegment(index) ? 1 : 0);
    setNeedsLayout(true);
    sizeToFit();
}

MVSegmentedControl::~MVSegmentedControl()
{
    for (const auto& segment : m_segments)
        segment->setSegmentedControl(nullptr);
}

void MVSegmentedControl::setStyle(int style)
{
    m_style = style;
    m_styleDelegate = createSegmentedStyle(style);
    const double minimumHeight = m_styleDelegate ? m_styleDelegate->minimumSize().height() : 0.0;
    if (minimumHeight > 0) {
        resize(width(), int(std::ceil(minimumHeight)));
        updateGeometry();
    }
    update();
}

void MVSegmentedControl::setTrackingMode(int mode)
{
    m_trackingMode = mode;
    update();
}

void MVSegmentedControl::setTarget(QObject* target)
{
    m_target = target;
    for (const auto& segment : m_segments)
        segment->setTarget(target);
}

void MVSegmentedControl::setAction(const QByteArray& action)
{
    m_action = action;
    for (const auto& segment : m_segments)
        segment->setAction(action);
}

std::shared_ptr<MVSegmentedCell> MVSegmentedControl::newSegment()
{
    return std::make_shared<MVSegmentedCell>(this);
}

void MVSegmentedControl::setSegmentCount(int count)
{
    count = std::max(0, count);
    // Segments going away take their indexes out of the selection first, so every selected index stays below
    // the count.
    while (!m_selectedSegments.empty() && *m_selectedSegments.rbegin() >= count)
        m_selectedSegments.erase(std::prev(m_selectedSegments.end()));
    while (segmentCount() > count) {
        m_segments.back()->setSegmentedControl(nullptr);
        m_segments.pop_back();
    }
    while (segmentCount() < count)
        m_segments.push_back(newSegment());
    checkSegmentSelection();
    updateGeometry();
}

MVSegmentedCell* MVSegmentedControl::segmentAtIndex(int index) const
{
    MV_ASSERT(index >= 0 && index < segmentCount());
    return m_segments[size_t(index)].get();
}

int MVSegmentedControl::indexOfSegment(const MVSegmentedCell* segment) const
{
    for (int index = 0; index < segmentCount(); ++index) {
        if (m_segments[size_t(index)].get() == segment)
            return index;
    }
    return -1;
}

int MVSegmentedControl::indexOfSegmentWithTag(qint64 tag) const
{
    for (int index = 0; index < segmentCount(); ++index) {
        if (m_segments[size_t(index)]->tag() == tag)
            return index;
    }
    return -1;
}

QList<MVSegmentedCell*> MVSegmentedControl::segments() const
{
    QList<MVSegmentedCell*> list;
    for (const auto& segment : m_segments)
        list.append(segment.get());
    return list;
}

void MVSegmentedControl::select(int index)
{
    m_selectedSegments.insert(index);
    segmentAtIndex(index)->setState(1);
}

void MVSegmentedControl::deselect(int index)
{
    m_selectedSegments.erase(index);
    segmentAtIndex(index)->setState(0);
}

bool MVSegmentedControl::silentlyDeselectAllSegments()
{
    if (m_selectedSegments.empty())
        return false;
    for (int index : m_selectedSegments)
        segmentAtIndex(index)->setState(0);
    m_selectedSegments.clear();
    return true;
}

int MVSegmentedControl::indexOfFirstEnabledSegment() const
{
    for (int index = 0; index < segmentCount(); ++index) {
        if (m_segments[size_t(index)]->isEnabled())
            return index;
    }
    return -1;
}

void MVSegmentedControl::checkSegmentSelection()
{
    auto selectFirstEnabled = [this] {
        if (m_selectedSegments.empty() && segmentCount() > 0) {
            if (const int first = indexOfFirstEnabledSegment(); first >= 0)
                select(first);
        }
    };
    switch (m_trackingMode) {
    case SelectOne:
        while (m_selectedSegments.size() > 1)
            deselect(*m_selectedSegments.rbegin());
        selectFirstEnabled();
        break;
    case Momentary:
        silentlyDeselectAllSegments();
        break;
    case SelectAnyAtLeastOne:
        selectFirstEnabled();
        break;
    default:
        break;
    }
}

void MVSegmentedControl::setSelectedSegment(int index)
{
    if (isSelectedForSegment(index))
        return;
    MV_ASSERT(index >= 0 && index < segmentCount());
    if (!allowsMultipleSelection())
        silentlyDeselectAllSegments();
    select(index);
    update();
}

void MVSegmentedControl::setSelected(bool selected, int index)
{
    MV_ASSERT(index >= 0 && index < segmentCount());
    if (selected && !isSelectedForSegment(index)) {
        if (!allowsMultipleSelection() && !m_isDeselectingOtherSegments) {
            m_isDeselectingOtherSegments = true;
            const std::set<int> others = m_selectedSegments;
            for (int other : others)
                setSelected(false, other);
            m_isDeselectingOtherSegments = false;
        }
        select(index);
        update();
    } else if (!selected && isSelectedForSegment(index)) {
        deselect(index);
    }
}

bool MVSegmentedControl::selectSegmentWithTag(qint64 tag)
{
    const int index = indexOfSegmentWithTag(tag);
    if (index < 0)
        return false;
    setSelectedSegment(index);
    return true;
}

void MVSegmentedControl::setTarget(QObject* target, int segment) { segmentAtIndex(segment)->setTarget(target); }
void MVSegmentedControl::setAction(const QByteArray& action, int segment) { segmentAtIndex(segment)->setAction(action); }
void MVSegmentedControl::setMenu(QMenu* menu, int segment) { segmentAtIndex(segment)->setMenu(menu); }
void MVSegmentedControl::setTag(qint64 tag, int segment) { segmentAtIndex(segment)->setTag(tag); }
void MVSegmentedControl::setIdentifier(const QVariant& identifier, int segment) { segmentAtIndex(segment)->setIdentifier(identifier); }

void MVSegmentedControl::setWidth(double width, int segment)
{
    segmentAtIndex(segment)->setWidth(width);
    update();
}

void MVSegmentedControl::setImage(const platform::Image& image, int segment)
{
    segmentAtIndex(segment)->setImage(image);
    update();
}

void MVSegmentedControl::setTitle(const QString& title, int segment)
{
    segmentAtIndex(segment)->setTitle(title);
    update();
}

void MVSegmentedControl::setEnabled(bool enabled, int segment)
{
    segmentAtIndex(segment)->setEnabled(enabled);
    update();
}

void MVSegmentedControl::setToolTip(const QString& toolTip, int segment)
{
    segmentAtIndex(segment)->setToolTip(toolTip);
    update();
}

QObject* MVSegmentedControl::targetForSegment(int segment) const
{
    QObject* target = segmentAtIndex(segment)->target();
    return target ? target : m_target.data();
}

QByteArray MVSegmentedControl::actionForSegment(int segment) const
{
    const QByteArray action = segmentAtIndex(segment)->action();
    return action.isEmpty() ? m_action : action;
}

double MVSegmentedControl::widthForSegment(int segment) const { return segmentAtIndex(segment)->width(); }
platform::Image MVSegmentedControl::imageForSegment(int segment) const { return segmentAtIndex(segment)->image(); }
QString MVSegmentedControl::titleForSegment(int segment) const { return segmentAtIndex(segment)->title(); }
bool MVSegmentedControl::isEnabledForSegment(int segment) const { return segmentAtIndex(segment)->isEnabled(); }
QMenu* MVSegmentedControl::menuForSegment(int segment) const { return segmentAtIndex(segment)->menu(); }
QString MVSegmentedControl::toolTipForSegment(int segment) const { return segmentAtIndex(segment)->toolTip(); }
qint64 MVSegmentedControl::tagForSegment(int segment) const { return segmentAtIndex(segment)->tag(); }
QVariant MVSegmentedControl::identifierForSegment(int segment) const { return segmentAtIndex(segment)->identifier(); }

bool MVSegmentedControl::autoresizes() const
{
    return m_styleDelegate && m_styleDelegate->autoresizes();
}

void MVSegmentedControl::setNeedsLayout(bool needsLayout)
{
    m_needsLayout = needsLayout;
    if (needsLayout)
        update();
}

int MVSegmentedControl::positionOfSegment(int index, int count)
{
    if (index == 0)
        return kSegmentPositionFirst;
    return index == count - 1 ? kSegmentPositionLast : kSegmentPositionMiddle;
}

void MVSegmentedControl::layoutSegments()
{
    if (m_styleDelegate && m_styleDelegate->implementsLayoutSegments()) {
        m_styleDelegate->layoutSegments(segments(), *this);
        return;
    }
    if (autoresizes()) {
        sizeToFit();
        updateGeometry();
    }
    const double boundsHeight = height();
    removeAllToolTips();
    double x = 0.0;
    const int count = segmentCount();
    for (int index = 0; index < count; ++index) {
        MVSegmentedCell* segment = m_segments[size_t(index)].get();
        double width = segment->desiredCellWidth();
        if (index == 0 || index == count - 1)
            width += 15.0;
        const QRectF frame(x, 0, width, boundsHeight);
        segment->setCellFrame(frame);
        addToolTipRect(frame, segment);
        x += width;
    }
}

double MVSegmentedControl::intrinsicWidth() const
{
    if (m_segments.empty())
        return 1.0;
    double width = 1.0;
    const int count = segmentCount();
    for (int index = 0; index < count; ++index) {
        width += m_segments[size_t(index)]->desiredCellWidth();
        if (index == 0 || index == count - 1)
            width += 15.0;
    }
    return width;
}

QSize MVSegmentedControl::sizeHint() const
{
    const double height = m_styleDelegate ? m_styleDelegate->minimumSize().height() : 0.0;
    const QSizeF desired = m_styleDelegate && m_styleDelegate->implementsDesiredSizeOfControl() ? desiredSize()
                                                                                                  : QSizeF(intrinsicWidth(), height);
    return QSize(int(std::ceil(desired.width())), int(std::ceil(std::max(height, desired.height()))));
}

void MVSegmentedControl::sizeToFit()
{
    const QSize fitted(int(std::ceil(intrinsicWidth())), height());
    if (fitted != size())
        resize(fitted);
    m_needsLayout = true;
}

QSizeF MVSegmentedControl::desiredSize() const
{
    if (m_styleDelegate && m_styleDelegate->implementsDesiredSizeOfControl())
        return m_styleDelegate->desiredSizeOfControl(*this);
    return QSizeF(intrinsicWidth(), height());
}

void MVSegmentedControl::addToolTipRect(const QRectF& rect, MVSegmentedCell* segment)
{
    m_toolTipRects.emplace_back(rect, segment);
}

QString MVSegmentedControl::stringForToolTip(const MVSegmentedCell* segment) const
{
    if (!segment || indexOfSegment(segment) < 0)
        return QLatin1String("");
    return segment->toolTip();
}

MVSegmentedCell* MVSegmentedControl::segmentAtPoint(QPointF point) const
{
    for (const auto& segment : m_segments) {
        const QRectF frame = segment->cellFrame();
        // The platform's point-in-rectangle test: the minimum edges are inside, the maximum edges outside.
        if (point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top() && point.y() < frame.bottom())
            return segment.get();
    }
    return nullptr;
}

void MVSegmentedControl::paintEvent(QPaintEvent* event)
{
    QRectF dirty = kit::flipped(QRectF(event->rect()), height());
    if (m_needsLayout) {
        layoutSegments();
        dirty = QRectF(0, 0, width(), height());
    }
    QPainter painter(this);
    kit::flipPainter(painter, height());
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_styleDelegate && m_styleDelegate->implementsDrawBackground())
        m_styleDelegate->drawBackground(painter, dirty, *this);
    drawSegments(painter, dirty);
}

void MVSegmentedControl::drawSegments(QPainter& painter, const QRectF& rect)
{
    if (!m_styleDelegate)
        return;
    if (m_styleDelegate->implementsDrawSegments()) {
        m_styleDelegate->drawSegments(painter, rect, *this);
        return;
    }
    // The segments share one transparency layer: an image of our own, so plus-darker sees only the segments.
    QImage layer = kit::transparentLayer(*this);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHint(QPainter::Antialiasing);
        kit::flipPainter(layerPainter, height());
        const int count = segmentCount();
        for (int index = 0; index < count; ++index) {
            MVSegmentedCell* segment = m_segments[size_t(index)].get();
            if (!segment->cellFrame().intersects(rect))
                continue;
            layerPainter.save();
            m_styleDelegate->drawSegment(layerPainter, *segment, positionOfSegment(index, count), segment->cellFrame(), *this);
            layerPainter.restore();
        }
    }
    painter.save();
    painter.resetTransform();
    painter.drawImage(QPointF(0, 0), layer);
    painter.restore();
}

void MVSegmentedControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    MVSegmentedCell* segment = segmentAtPoint(yUp(event->position()));
    if (segment && segment->isEnabled()) {
        segment->setHighlighted(true);
        m_mouseDownSegment = segment;
        update();
    }
}

void MVSegmentedControl::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_mouseDownSegment)
        return;
    if (segmentAtPoint(yUp(event->position())) == m_mouseDownSegment) {
        if (!m_mouseDownSegment->isHighlighted()) {
            m_mouseDownSegment->setHighlighted(true);
            update();
        }
    } else {
        m_mouseDownSegment->setHighlighted(false);
        update();
    }
}

void MVSegmentedControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    if (m_mouseDownSegment)
        m_mouseDownSegment->setHighlighted(false);
    MVSegmentedCell* segment = segmentAtPoint(yUp(event->position()));
    if (segment && segment->isEnabled()) {
        setSelected(true, indexOfSegment(segment));
        if (segment == m_mouseDownSegment) {
            QObject* target = nullptr;
            QByteArray action;
            if (segment->target() && !segment->action().isEmpty()) {
                target = segment->target();
                action = segment->action();
            } else if (m_target && !m_action.isEmpty()) {
                target = m_target;
                action = m_action;
            }
            if (target)
                ActionRouter::sendAction(action, target, segment, window());
        }
    }
    m_mouseDownSegment = nullptr;
    update();
}

bool MVSegmentedControl::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QPointF point = yUp(help->pos());
        for (const auto& [rect, segment] : m_toolTipRects) {
            if (segment && rect.contains(point)) {
                const QString text = stringForToolTip(segment);
                if (!text.isEmpty()) {
                    QToolTip::showText(help->globalPos(), text, this, kit::flipped(rect, height()).toRect());
                    return true;
                }
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

QByteArray MVSegmentedControl::archivedData(platform::Error* error) const
{
    auto coding = std::make_shared<SegmentedControlCoding>();
    coding->control = this;
    for (const auto& segment : m_segments)
        segment->setArchivedControl(coding);
    const QByteArray data = platform::KeyedArchiver::archivedData(platform::CodingPtr(coding), error);
    for (const auto& segment : m_segments)
        segment->setArchivedControl(nullptr);
    return data;
}

std::unique_ptr<MVSegmentedControl> MVSegmentedControl::unarchived(const QByteArray& data, platform::Error* error)
{
    const auto coding = platform::KeyedUnarchiver::unarchivedObjectOfClass<SegmentedControlCoding>(data, error);
    if (!coding)
        return nullptr;
    return std::unique_ptr<MVSegmentedControl>(new MVSegmentedControl(coding->state));
}

}  // namespace appkit
