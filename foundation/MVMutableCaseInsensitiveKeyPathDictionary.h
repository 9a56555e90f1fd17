#pragma once

#include "foundation/MVMutableKeyPathDictionary.h"

// A key-path dictionary whose root level matches keys without regard to case. Levels created below the root
// are plain dictionaries, so only the first key of a path ignores case: (VIDEO, codec) finds what was set under
// (Video, codec), (video, CODEC) does not.
class MVMutableCaseInsensitiveKeyPathDictionary : public MVMutableKeyPathDictionary
{
public:
    MVMutableCaseInsensitiveKeyPathDictionary();
};
