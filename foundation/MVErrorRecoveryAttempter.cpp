#include "foundation/MVErrorRecoveryAttempter.h"

std::shared_ptr<MVErrorRecoveryAttempter> MVErrorRecoveryAttempter::fromError(const platform::Error& error)
{
    const QVariant value = error.userInfo().value(platform::NSRecoveryAttempterErrorKey);
    if (value.metaType() != QMetaType::fromType<std::shared_ptr<MVErrorRecoveryAttempter>>())
        return nullptr;
    return value.value<std::shared_ptr<MVErrorRecoveryAttempter>>();
}
