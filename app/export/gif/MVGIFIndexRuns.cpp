#include "app/export/gif/MVGIFIndexRuns.h"


namespace gif {

void ColorIndex::insert(std::uint32_t color, std::uint8_t index)
{
    const std::uint32_t key = color | kUsed;
    for (unsigned slot = slotOf(color);; slot = (slot + 1) % kSlots) {
        if (m_keys[slot] == key)
            return;
        if (m_keys[slot] == 0) {
            m_keys[slot] = key;
            m_values[slot] = index;
            return;
        }
    }
}

int ColorIndex::find(std::uint32_t color) const
{
    const std::uint32_t key = color | kUsed;
    for (unsigned slot = slotOf(color);; slot = (slot + 1) % kSlots) {
        if (m_keys[slot] == key)
            return m_values[slot];
        if (m_keys[slot] == 0)
            return -1;
    }
}

}  // namespace gif
