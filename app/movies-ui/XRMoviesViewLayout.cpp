#include "app/movies-ui/XRMoviesViewLayout.h"

#include <algorithm>

namespace {

// The preview's controls (play, scrubber, time, full screen) need about this much; the list still shows a
// thumbnail and a shortened name at its floor; the options pane's switch shows every segment's label at its own.
constexpr int kPreviewFloorWidth = 320;
constexpr int kListFloorWidth = 100;
constexpr int kOptionsFloorWidth = 260;

}  // namespace

XRMoviesSplitMinimums moviesSplitMinimums(int viewWidth, int listWidth, int optionsWidth, int handlesWidth)
{
    const int room = viewWidth - handlesWidth;
    if (room >= listWidth + kPreviewFloorWidth + optionsWidth)
        return {listWidth, 0, optionsWidth};
    XRMoviesSplitMinimums out;
    const int listFloor = std::min(kListFloorWidth, listWidth);
    const int optionsFloor = std::min(kOptionsFloorWidth, optionsWidth);
    out.list = std::clamp(room - optionsWidth - kPreviewFloorWidth, listFloor, listWidth);
    out.options = std::clamp(room - out.list - kPreviewFloorWidth, optionsFloor, optionsWidth);
    out.preview = std::clamp(room - out.list - out.options, 0, kPreviewFloorWidth);
    return out;
}
