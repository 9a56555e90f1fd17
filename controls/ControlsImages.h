#pragma once

#include <QPixmap>
#include <QString>

namespace controls {

// The named button images of the controls ("RecCntrlsWindow_Record", "…_Down" for pressed, …), drawn for the
// given device pixel ratio; a null pixmap for an unknown name.
QPixmap controlsImageNamed(const QString& name, qreal devicePixelRatio = 1.0);

}  // namespace controls
