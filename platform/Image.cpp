#include "platform/Image.h"

namespace platform {

Image Image::withRepresentation(const QImage& representation)
{
    Image image(QSizeF(representation.size()));
    image.addRepresentation(representation);
    return image;
}

}  // namespace platform
