#pragma once

// Timing curves: the y value of a cubic Bézier curve from (0, 0) to (1, 1) at parameter t, the x coordinates of
// the control points playing no part (t is the curve parameter, not a time solved for). Pure and thread-safe.

namespace appkit {

double MVCubicBezierCurve(double c1x, double c1y, double c2x, double c2y, double t);
// 3t² − 2t³, all three.
double MVEaseIn(double t);
double MVEaseOut(double t);
double MVEaseInOut(double t);
// −1.7t³ + 2.4t² + 0.3t: slope 0.3 at 0, 0 at 1.
double MVEaseCurve(double t);

}  // namespace appkit
