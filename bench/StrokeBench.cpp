// One drag event of 1,000 points at brush size 100 on a 4K canvas (about a hundred stamps and their redraw
// request), beside one QPainter pass of the same hundred ellipses into an image of the same format.

#include "painter/CanvasGeometry.h"
#include "painter/CanvasView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const QSize kCanvas(3840, 2160);
constexpr double kSize = 100;

CanvasView& canvas()
{
    static CanvasView* view = [] {
        auto* made = new CanvasView(kCanvas);
        QElapsedTimer timer;
        timer.start();
        while (!made->hasBitmap() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        made->setBrushSize(kSize);
        made->setBrushColor(QColor(250, 97, 87));
        return made;
    }();
    return *view;
}

void CanvasStroke1000Points(benchmark::State& state)
{
    CanvasView& view = canvas();
    view.mouseDown({200, 1000});
    bool forward = true;
    for (auto _ : state) {
        view.mouseDragged({forward ? 1200.0 : 200.0, 1000});
        forward = !forward;
    }
}
BENCHMARK(CanvasStroke1000Points)->Unit(benchmark::kMicrosecond);

void QPainterSameEllipses(benchmark::State& state)
{
    QImage image(kCanvas, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    const std::vector<QPointF> stamps = painter::stampPoints(QPointF(200, 1000), {1200, 1000});
    for (auto _ : state) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 97, 87));
        for (const QPointF& s : stamps)
            p.drawEllipse(QRectF(s.x() - kSize / 2, s.y() - kSize / 2, kSize, kSize));
    }
}
BENCHMARK(QPainterSameEllipses)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const double t = run.GetAdjustedRealTime();
            if (run.benchmark_name().find("CanvasStroke") != std::string::npos)
                m_canvas = t;
            else
                m_painter = t;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (m_canvas > 0 && m_painter > 0)
            std::printf("canvas stroke / QPainter pass: %.2f (target at most 1.3)\n", m_canvas / m_painter);
    }

private:
    double m_canvas = 0, m_painter = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
