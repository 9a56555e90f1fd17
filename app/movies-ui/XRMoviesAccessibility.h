#pragma once

// Assistive technologies see the preview's scrubber as a slider of seconds and each trimming handle as one too:
// their values step by 10 s and setting one moves the playhead or the handle as a drag would.
namespace xrmovies {

// Installs the accessibility factory for the movies window's scrubbers; once per process, any time before use.
void installAccessibility();

}  // namespace xrmovies
