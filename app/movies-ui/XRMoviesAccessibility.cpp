#include "app/movies-ui/XRMoviesAccessibility.h"

#include "app/movies-ui/XRMoviePreviewScrubberView.h"
#include "app/movies-ui/XRMoviePreviewTrimmingScrubberView.h"

#include <QAccessibleWidget>

namespace {

class ScrubberAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit ScrubberAccessible(XRMoviePreviewScrubberView* view) : QAccessibleWidget(view, QAccessible::Slider) {}
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return scrubber()->currentTime(); }
    void setCurrentValue(const QVariant& value) override
    {
        const double t = std::clamp(value.toDouble(), 0.0, scrubber()->duration());
        scrubber()->setCurrentTime(t);
        emit scrubber()->didSetCurrentTime(t);
    }
    QVariant maximumValue() const override { return scrubber()->duration(); }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 10.0; }

private:
    XRMoviePreviewScrubberView* scrubber() const { return static_cast<XRMoviePreviewScrubberView*>(widget()); }
};

// The trimming bar: a group whose two children are the start and end handles.
class TrimHandleAccessible : public QAccessibleInterface, public QAccessibleValueInterface
{
public:
    TrimHandleAccessible(XRMoviePreviewTrimmingScrubberView* view, bool start) : m_view(view), m_start(start) {}
    bool isValid() const override { return m_view; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view->window()->windowHandle(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return {};
        return m_start ? QStringLiteral("Trimming Start Time") : QStringLiteral("Trimming End Time");
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const QRect r = m_start ? m_view->startHandleRectInWidget() : m_view->endHandleRectInWidget();
        return QRect(m_view->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Slider; }
    QAccessible::State state() const override { return {}; }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
    }
    QVariant currentValue() const override { return m_start ? m_view->trimStartTime() : m_view->trimEndTime(); }
    void setCurrentValue(const QVariant& value) override
    {
        if (value.canConvert<double>())
            m_view->setAccessibilityValue(m_start, value.toDouble());
    }
    QVariant maximumValue() const override { return m_view->duration(); }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 10.0; }

private:
    QPointer<XRMoviePreviewTrimmingScrubberView> m_view;
    bool m_start;
};

class TrimmingBarAccessible : public QAccessibleWidget
{
public:
    explicit TrimmingBarAccessible(XRMoviePreviewTrimmingScrubberView* view)
        : QAccessibleWidget(view, QAccessible::Grouping)
    {
        for (bool start : {true, false})
            m_handles.push_back(QAccessible::registerAccessibleInterface(new TrimHandleAccessible(view, start)));
    }
    ~TrimmingBarAccessible() override
    {
        for (QAccessible::Id id : m_handles)
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return 2; }
    QAccessibleInterface* child(int index) const override
    {
        return index >= 0 && index < 2 ? QAccessible::accessibleInterface(m_handles[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int i = 0; i < 2; ++i)
            if (QAccessible::accessibleInterface(m_handles[i]) == child)
                return i;
        return -1;
    }

private:
    std::vector<QAccessible::Id> m_handles;
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (className == QLatin1String("XRMoviePreviewScrubberView"))
        return new ScrubberAccessible(static_cast<XRMoviePreviewScrubberView*>(object));
    if (className == QLatin1String("XRMoviePreviewTrimmingScrubberView"))
        return new TrimmingBarAccessible(static_cast<XRMoviePreviewTrimmingScrubberView*>(object));
    return nullptr;
}

}  // namespace

namespace xrmovies {

void installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

}  // namespace xrmovies
