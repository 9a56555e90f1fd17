#pragma once

#include "foundation/MVFormatter.h"

// Durations in seconds as text: "1h 2m 5s", "1 hr 2 mins 5 secs", "1 hour, 2 minutes, 5 seconds" or "1:02:5".
// Parses nothing. Keeps no state beyond its settings; safe to use from several threads once set up.
class MVTimeFormatter : public MVFormatter
{
public:
    // Time styles.
    static constexpr unsigned kCompactStyle = 0;  // 1h 2m 5s
    static constexpr unsigned kShortStyle = 1;    // 1 hr 2 mins 5 secs
    static constexpr unsigned kLongStyle = 2;     // 1 hour, 2 minutes, 5 seconds (3 gives the same)
    static constexpr unsigned kColonStyle = 4;    // 1:02:5
    // Option bits.
    static constexpr unsigned kOmitSecondsWithHours = 1;  // no seconds once there are hours or days
    static constexpr unsigned kLargestUnitOnly = 2;       // only the largest unit that is not zero

    unsigned timeStyle() const { return m_timeStyle; }
    // Styles past 4 do not exist and raise NSInvalidArgumentException.
    void setTimeStyle(unsigned timeStyle);
    bool showsFractions() const { return m_showsFractions; }
    void setShowsFractions(bool showsFractions) { m_showsFractions = showsFractions; }
    unsigned options() const { return m_options; }
    void setOptions(unsigned options) { m_options = options; }

    // The value is read as a double number of seconds. Infinity and NaN give the empty text; a negative value
    // reads as 0. The value is rounded to what the text shows (hundredths with fractions, else whole seconds)
    // before it is split into units, so 0.97 s reads "1 second" and 59.6 s "1 minute", never "60 seconds".
    QString stringForObjectValue(const QVariant& object) const override;

    // The one rounding every duration text of the suite uses: half away from zero at `decimals` digits after the
    // seconds. A recording of 0.97 s is "1 second" long wherever its length is shown, not "0 seconds".
    // NaN, infinities and negative values give 0; the result never exceeds `largestSeconds()`.
    static double roundedSeconds(double seconds, unsigned decimals);
    // Durations past 2^53 s (some 285 million years) lose whole seconds in a double anyway; capping there keeps
    // every part within 64-bit integers.
    static constexpr double largestSeconds() { return 9007199254740992.0; }

private:
    unsigned m_timeStyle = kCompactStyle;
    bool m_showsFractions = false;
    unsigned m_options = 0;
};
