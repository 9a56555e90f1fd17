#pragma once

#include <QImage>
#include <QList>
#include <QSizeF>

namespace platform {

// Our stand-in for the platform's image object: a size in points and one or more bitmap representations of it
// at different pixel densities (a cursor's 1x and 2x pictures, the frames of an animated cursor). Each
// representation is a QImage whose pixel size may differ from the size in points.
//
// A value: copies share the pixels (QImage is implicitly shared) until one is changed. Not thread-safe for
// writes; copies may be read from several threads.
class Image
{
public:
    Image() = default;
    explicit Image(QSizeF size) : m_size(size) {}
    // An image of one representation whose size in points is its size in pixels.
    static Image withRepresentation(const QImage& representation);

    bool isNull() const { return m_representations.isEmpty(); }
    QSizeF size() const { return m_size; }
    void setSize(QSizeF size) { m_size = size; }

    const QList<QImage>& representations() const { return m_representations; }
    void addRepresentation(const QImage& representation) { m_representations.append(representation); }

    bool operator==(const Image& other) const
    {
        return m_size == other.m_size && m_representations == other.m_representations;
    }

private:
    QSizeF m_size;
    QList<QImage> m_representations;
};

}  // namespace platform
