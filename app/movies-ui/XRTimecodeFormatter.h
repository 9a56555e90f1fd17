#pragma once

#include <QString>

// Seconds as a timecode: "mm:ss" under an hour, "hh:mm:ss" from an hour on, with `fractionDecimals` digits after
// the seconds. The value is rounded to those decimals before it is split, as every duration text is, so 59.996 s
// at two decimals reads "01:00.00", never "00:60.00", and a movie of 0.97 s lasts "00:01", not "00:00".
class XRTimecodeFormatter
{
public:
    explicit XRTimecodeFormatter(unsigned fractionDecimals = 0) : m_fractionDecimals(fractionDecimals) {}

    unsigned fractionDecimals() const { return m_fractionDecimals; }
    void setFractionDecimals(unsigned decimals) { m_fractionDecimals = decimals; }

    // For v ≥ 0.
    QString stringForSeconds(double seconds) const;
    // With "-" before the text of −t for a negative time (the floating timecode's form).
    QString signedStringForSeconds(double seconds) const;

private:
    unsigned m_fractionDecimals = 0;
};
