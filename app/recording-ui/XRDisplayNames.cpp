#include "app/recording-ui/XRDisplayNames.h"

#include "platform/X11Connection.h"

#include <QGuiApplication>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstring>

namespace xrdisplaynames {
namespace {

template<typename T>
using Reply = platform::XcbReply<T>;

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QByteArray outputProperty(xcb_connection_t* c, xcb_randr_output_t output, const char* name, bool asAtomName)
{
    const xcb_atom_t property = atom(c, name);
    if (property == XCB_ATOM_NONE)
        return {};
    Reply<xcb_randr_get_output_property_reply_t> reply(xcb_randr_get_output_property_reply(
        c, xcb_randr_get_output_property(c, output, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256, 0, 0), nullptr));
    if (!reply)
        return {};
    const int length = xcb_randr_get_output_property_data_length(reply.get());
    const auto* data = xcb_randr_get_output_property_data(reply.get());
    if (!asAtomName)
        return QByteArray(reinterpret_cast<const char*>(data), length * (reply->format / 8));
    if (reply->format != 32 || length < 1)
        return {};
    xcb_atom_t value;
    std::memcpy(&value, data, sizeof value);
    Reply<xcb_get_atom_name_reply_t> nameReply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, value), nullptr));
    if (!nameReply)
        return {};
    return QByteArray(xcb_get_atom_name_name(nameReply.get()), xcb_get_atom_name_name_length(nameReply.get()));
}

}  // namespace

QString monitorNameFromEdid(const QByteArray& edid)
{
    static constexpr unsigned char kHeader[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (edid.size() < 128 || std::memcmp(edid.constData(), kHeader, sizeof kHeader) != 0)
        return {};
    // Four 18-byte descriptors from byte 54; a display descriptor starts with a zero pixel clock.
    for (int offset = 54; offset <= 108; offset += 18) {
        const auto* d = reinterpret_cast<const unsigned char*>(edid.constData() + offset);
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0xFC)
            continue;
        QByteArray name;
        for (int i = 5; i < 18 && d[i] != 0x0A; ++i) {
            if (d[i] < 0x20 || d[i] > 0x7E)
                break;  // not the printable text the standard asks for: keep what came before
            name.append(char(d[i]));
        }
        return QString::fromLatin1(name).trimmed();
    }
    return {};
}

bool isBuiltInConnector(const QString& outputName, const QString& connectorType)
{
    if (connectorType.compare(QStringLiteral("Panel"), Qt::CaseInsensitive) == 0)
        return true;
    return outputName.startsWith(QStringLiteral("eDP"), Qt::CaseInsensitive)
        || outputName.startsWith(QStringLiteral("LVDS"), Qt::CaseInsensitive);
}

DisplayDescription describeDisplay(std::uint32_t displayID)
{
    DisplayDescription description;
    xcb_connection_t* c = connection();
    if (!c || displayID == 0)
        return description;
    Reply<xcb_randr_get_output_info_reply_t> info(
        xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, displayID, XCB_CURRENT_TIME), nullptr));
    if (!info)
        return description;
    const QString outputName = QString::fromLatin1(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                                                   xcb_randr_get_output_info_name_length(info.get()));
    description.productName = monitorNameFromEdid(outputProperty(c, displayID, "EDID", false));
    const QString connector = QString::fromLatin1(outputProperty(c, displayID, "ConnectorType", true));
    description.builtIn = isBuiltInConnector(outputName, connector);
    return description;
}

QString screenListName(std::size_t index, const DisplayDescription& description)
{
    QString name = description.productName.isEmpty() ? QStringLiteral("Screen %1").arg(index) : description.productName;
    if (description.builtIn)
        name = QStringLiteral("%1 (Built-in)").arg(name);
    return name;
}

}  // namespace xrdisplaynames
