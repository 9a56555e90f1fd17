#pragma once

// How the movies view's three columns share a width too small for all of them at their usual minimums (a small
// screen, a large scale): the list gives way first, down to a floor, so the preview keeps room for its controls;
// only then does the options pane narrow, down to what its switch needs. On a view wide enough nothing changes
// (the preview has no minimum of its own there). Pure.

struct XRMoviesSplitMinimums
{
    int list = 0;
    int preview = 0;
    int options = 0;
};

// `listWidth` and `optionsWidth` are the list's and the options pane's usual minimums, `handlesWidth` what the
// dividers take.
XRMoviesSplitMinimums moviesSplitMinimums(int viewWidth, int listWidth, int optionsWidth, int handlesWidth);
