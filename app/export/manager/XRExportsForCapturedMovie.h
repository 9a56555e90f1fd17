#pragma once

#include <algorithm>
#include <memory>
#include <vector>

class XRExport;

// The export records of one recording, in no particular order. Main thread.
class XRExportsForCapturedMovie
{
public:
    // A record is held once however often it is added.
    void addExport(const std::shared_ptr<XRExport>& record)
    {
        if (std::find(m_exports.begin(), m_exports.end(), record) == m_exports.end())
            m_exports.push_back(record);
    }
    void removeExport(const std::shared_ptr<XRExport>& record) { std::erase(m_exports, record); }
    const std::vector<std::shared_ptr<XRExport>>& exports() const { return m_exports; }
    bool isEmpty() const { return m_exports.empty(); }

private:
    std::vector<std::shared_ptr<XRExport>> m_exports;
};
