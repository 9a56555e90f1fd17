#include "appkit/MVDisclosureButton.h"

#include "appkit/ResourceBundle.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace appkit {

MVDisclosureButton::MVDisclosureButton(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setText(QString());
    setAttribute(Qt::WA_NoSystemBackground);
    resize(16, 16);
}

void MVDisclosureButton::setDisclosureStyle(int style)
{
    m_disclosureStyle = style;
}

QString MVDisclosureButton::imageNameFor(bool expanded, bool pressed)
{
    QString name = expanded ? QStringLiteral("ExpandedTriangleWhite") : QStringLiteral("CollapsedTriangleWhite");
    if (pressed)
        name += QStringLiteral("_Pressed");
    return name;
}

void MVDisclosureButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_disclosureStyle == 1) {
        QStyleOption option;
        option.initFrom(this);
        option.rect = rect();
        if (isDown())
            option.state |= QStyle::State_Sunken;
        style()->drawPrimitive(isChecked() ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight, &option,
                               &painter, this);
        return;
    }
    if (m_disclosureStyle != 0)
        return;
    const platform::Image image = kitImageNamed(imageNameFor(isChecked(), isDown()));
    if (image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), image.representations().constLast());
}

}  // namespace appkit
