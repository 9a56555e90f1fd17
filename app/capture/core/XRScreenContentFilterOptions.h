#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// Which applications' windows a recording shows. A copyable value: a copy has equal values.
class XRScreenContentFilterOptions
{
public:
    enum RecordApplicationsMode : std::uint64_t {
        // Everything but this application and the floating controls.
        RecordAllApplications = 0,
        // Only the listed applications (and the annotation tool).
        RecordListedApplications = 1,
        // Everything but the listed applications, this application and the floating controls.
        RecordAllButListedApplications = 2,
    };

    // The recording controller sets it; the back ends build their filters from the other two fields.
    bool hideTessaroWindows() const { return m_hideTessaroWindows; }
    void setHideTessaroWindows(bool hide) { m_hideTessaroWindows = hide; }
    std::uint64_t recordApplicationsMode() const { return m_recordApplicationsMode; }
    void setRecordApplicationsMode(std::uint64_t mode) { m_recordApplicationsMode = mode; }
    // Bundle identifiers or application names, and XRRecordApplicationsMacOSUIServicesIdentifier.
    QStringList recordApplicationsList() const { return m_recordApplicationsList; }
    void setRecordApplicationsList(const QStringList& list) { m_recordApplicationsList = list; }

    friend bool operator==(const XRScreenContentFilterOptions&, const XRScreenContentFilterOptions&) = default;

private:
    bool m_hideTessaroWindows = false;
    std::uint64_t m_recordApplicationsMode = RecordAllApplications;
    QStringList m_recordApplicationsList;
};

// The list entry that stands for the system's interface services (the group below).
inline const QString XRRecordApplicationsMacOSUIServicesIdentifier =
    QStringLiteral("TESSARO.MacOSUIServicesIdentifier");

// The bundle identifiers of the system's interface services, in their fixed order (the first is empty).
const QStringList& XRRecordApplicationsMacOSUIServicesBundleIdentifiers();

// Whether an entry of `list` equals `identifier`, ignoring case.
bool XRRecordApplicationsListContainsIdentifier(const QStringList& list, const QString& identifier);
