#include "foundation/MVMutableCaseInsensitiveKeyPathDictionary.h"

#include "foundation/MVMutableCaseInsensitiveStringDictionary.h"

MVMutableCaseInsensitiveKeyPathDictionary::MVMutableCaseInsensitiveKeyPathDictionary()
    : MVMutableKeyPathDictionary(QVariant::fromValue(std::make_shared<MVMutableCaseInsensitiveStringDictionary>()))
{
}
