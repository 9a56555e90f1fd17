#pragma once

// Small H.264 samples as a phone sends them: encoded here by libx264 (160 × 120, one picture per call, key
// frames every `gop` pictures), turned from Annex B into length-prefixed NAL units with an avcC record.

#include <QByteArray>

#include <vector>

namespace phonetest {

struct EncodedSamples
{
    QByteArray avcC;
    std::vector<QByteArray> samples;  // 4-byte length-prefixed NAL units
    std::vector<bool> keyFrames;
};

EncodedSamples encodeH264(int count, int gop);

}  // namespace phonetest
