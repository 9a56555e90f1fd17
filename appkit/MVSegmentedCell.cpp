#include "appkit/MVSegmentedCell.h"

#include "appkit/MVSegmentedControl.h"
#include "appkit/ResourceBundle.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <algorithm>
#include <cmath>

namespace appkit {

MVSegmentedCell::MVSegmentedCell(MVSegmentedControl* control) : m_segmentedControl(control), m_title(QLatin1String(""))
{
}

void MVSegmentedCell::controlNeedsLayout()
{
    if (m_segmentedControl)
        m_segmentedControl->setNeedsLayout(true);
}

void MVSegmentedCell::controlNeedsDisplay()
{
    if (m_segmentedControl)
        m_segmentedControl->update();
}

void MVSegmentedCell::setTitle(const QString& title)
{
    if (title == m_title && title.isNull() == m_title.isNull())
        return;
    m_title = title;
    if (cellAutoresizes())
        controlNeedsLayout();
    controlNeedsDisplay();
}

void MVSegmentedCell::setImage(const platform::Image& image)
{
    if (image == m_image)
        return;
    m_image = image;
    m_imageName.clear();
    if (cellAutoresizes())
        controlNeedsLayout();
    controlNeedsDisplay();
}

void MVSegmentedCell::p_setImageName(const QString& name)
{
    setImage(name.isEmpty() ? platform::Image() : kitImageNamed(name));
    m_imageName = name;
}

void MVSegmentedCell::setEnabled(bool enabled)
{
    if (enabled == m_isEnabled)
        return;
    m_isEnabled = enabled;
    controlNeedsDisplay();
}

void MVSegmentedCell::setState(qint64 state)
{
    if (state == m_state)
        return;
    m_state = state;
    controlNeedsDisplay();
}

void MVSegmentedCell::setToolTip(const QString& toolTip)
{
    m_toolTip = toolTip;
    controlNeedsLayout();
}

void MVSegmentedCell::setWidth(double width)
{
    if (width == m_width)
        return;
    m_width = std::max(width, m_minimumWidth);
    controlNeedsLayout();
}

void MVSegmentedCell::setMinimumWidth(double width)
{
    if (width == m_minimumWidth)
        return;
    m_minimumWidth = width;
    if (m_width < m_minimumWidth)
        controlNeedsLayout();
}

bool MVSegmentedCell::cellAutoresizes() const
{
    return std::trunc(m_width) == 0.0;
}

double MVSegmentedCell::desiredCellWidth() const
{
    double width = m_width;
    if (cellAutoresizes()) {
        double titleWidth = 0.0;
        if (m_segmentedControl && m_segmentedControl->styleDelegate())
            titleWidth = m_segmentedControl->styleDelegate()->attributedStringForSegment(*this, *m_segmentedControl).size().width();
        else
            titleWidth = StyledTitle{m_title, QFont(), QColor()}.size().width();
        width = titleWidth + 8.0;
    }
    return std::ceil(std::max(width, m_minimumWidth));
}

QSizeF MVSegmentedCell::minimumCellSize() const
{
    double titleHeight = 0.0;
    if (m_segmentedControl && m_segmentedControl->styleDelegate())
        titleHeight = m_segmentedControl->styleDelegate()->attributedStringForSegment(*this, *m_segmentedControl).size().height();
    return QSizeF(desiredCellWidth(), std::ceil(titleHeight));
}

void MVSegmentedCell::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeObject(m_archivedControl, QStringLiteral("segmentedControl"));
    coder.encodeInt32(static_cast<qint32>(m_tag), QStringLiteral("tag"));
    coder.encodeObject(m_identifier, QStringLiteral("identifier"));
    coder.encodeObject(p_imageName().isNull() ? QString(QLatin1String("")) : p_imageName(), QStringLiteral("imageName"));
    coder.encodeObject(m_title.isNull() ? QVariant() : QVariant(m_title), QStringLiteral("title"));
    coder.encodeBool(m_isEnabled, QStringLiteral("isEnabled"));
    coder.encodeBool(m_isHighlighted, QStringLiteral("isHighlighted"));
    coder.encodeInt32(static_cast<qint32>(m_state), QStringLiteral("state"));
    coder.encodeFloat(static_cast<float>(m_width), QStringLiteral("width"));
    coder.encodeFloat(static_cast<float>(m_minimumWidth), QStringLiteral("minimumWidth"));
    coder.encodeObject(m_toolTip.isNull() ? QVariant() : QVariant(m_toolTip), QStringLiteral("toolTip"));
}

std::shared_ptr<MVSegmentedCell> MVSegmentedCell::decode(platform::KeyedUnarchiver& coder)
{
    // "segmentedControl" is not read: it refers back to the control being decoded, which links its segments.
    auto cell = std::make_shared<MVSegmentedCell>();
    cell->m_tag = coder.decodeInt32(QStringLiteral("tag"));
    cell->m_identifier = coder.decodeObjectOfClasses(platform::plistClasses(), QStringLiteral("identifier"));
    if (coder.containsValueForKey(QStringLiteral("imageName"))) {
        const QString name = coder.decodeString(QStringLiteral("imageName"));
        if (!name.isEmpty())
            cell->p_setImageName(name);
    }
    cell->m_title = coder.decodeString(QStringLiteral("title"));
    if (cell->m_title.isNull())
        cell->m_title = QLatin1String("");
    cell->m_isEnabled = coder.decodeBool(QStringLiteral("isEnabled"));
    cell->m_isHighlighted = coder.decodeBool(QStringLiteral("isHighlighted"));
    cell->m_state = coder.decodeInt32(QStringLiteral("state"));
    cell->m_width = coder.decodeFloat(QStringLiteral("width"));
    cell->m_minimumWidth = coder.decodeFloat(QStringLiteral("minimumWidth"));
    cell->m_toolTip = coder.decodeString(QStringLiteral("toolTip"));
    if (coder.error())
        return nullptr;
    return cell;
}

}  // namespace appkit
