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
    // Only frames read from this host time on may answer: the resume frame must not be a picture read while
    // paused (the pause bezel), which a first tick late past the resume would otherwise pick as the newest.
    std::uint64_t notBeforeHostTime = 0;
    QRectF globalCaptureRect;
    QRectF captureRectInScreenBacking;

    QString description() const;
};
