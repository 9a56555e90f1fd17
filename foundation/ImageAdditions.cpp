#include "foundation/ImageAdditions.h"

namespace appkit {

QImage smallestBitmapRep(const platform::Image& image)
{
    QImage pick;
    for (const QImage& representation : image.representations()) {
        if (representation.isNull())
            continue;
        if (pick.isNull() || representation.width() < pick.width() || representation.height() < pick.height())
            pick = representation;
    }
    return pick;
}

}  // namespace appkit
