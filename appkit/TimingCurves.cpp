#include "appkit/TimingCurves.h"

namespace appkit {

double MVCubicBezierCurve(double, double c1y, double, double c2y, double t)
{
    const double c = 3.0 * c1y;
    const double b = 3.0 * (c2y - c1y) - c;
    const double a = 1.0 - c - b;
    return ((a * t + b) * t + c) * t;
}

double MVEaseIn(double t)
{
    return ((-2.0 * t + 3.0) * t + 0.0) * t;
}

double MVEaseOut(double t)
{
    return MVEaseIn(t);
}

double MVEaseInOut(double t)
{
    return MVEaseIn(t);
}

double MVEaseCurve(double t)
{
    return ((-1.7 * t + 2.4) * t + 0.30000000000000004) * t;
}

}  // namespace appkit
