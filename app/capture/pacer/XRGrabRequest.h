#pragma once

#include <QRectF>
#include <QString>

#include <cstdint>

// One frame the pacer wants: the grid time it stands for and the recorded area at the moment it was asked for.
// A required request is answered even while the screen recorder asks to skip frames (the first frame after a
// start or a resume).
struct XRGrabRequest {
    bool required = false;
    std::uint64_t hostTimestamp = 0;
    QRectF globalCaptureRect;
    QRectF captureRectInScreenBacking;

    QString description() const;
};
