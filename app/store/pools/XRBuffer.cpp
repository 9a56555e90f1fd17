#include "app/store/pools/XRBuffer.h"

XRBuffer::XRBuffer(std::size_t size)
    : m_data(std::make_shared<QByteArray>(qsizetype(size), '\0'))
{
}

void XRBuffer::setSize(std::uint64_t size)
{
    const qsizetype old = m_data->size();
    m_data->resize(qsizetype(size));
    if (qsizetype(size) > old)
        std::fill(m_data->begin() + old, m_data->end(), '\0');
}

QString XRBuffer::description() const
{
    return QStringLiteral("<XRBuffer: %1> { %2 of %3 }")
        .arg(QStringLiteral("0x") + QString::number(quintptr(this), 16))
        .arg(qulonglong(m_usedSize))
        .arg(qlonglong(m_data->size()));
}
