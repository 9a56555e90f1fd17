// Property-list reader: any bytes, XML or binary. Whatever reads must also write and read back in binary.

#include "platform/PropertyList.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    platform::Error error;
    const QVariant value = platform::readPropertyList(bytes, nullptr, &error);
    if (!value.isValid()) {
        if (error.isNull())
            std::abort();  // a failure must say why
        return 0;
    }
    (void)platform::writePropertyList(value, platform::PropertyListFormat::Xml, &error);
    const QByteArray binary = platform::writePropertyList(value, platform::PropertyListFormat::Binary, &error);
    if (binary.isEmpty())
        return 0;  // strings holding U+0000 and the like are refused on the way out
    platform::PropertyListFormat format{};
    if (!platform::readPropertyList(binary, &format, &error).isValid() || format != platform::PropertyListFormat::Binary) {
        std::fprintf(stderr, "our own binary output does not read back: %s\n", qPrintable(error.description()));
        std::abort();
    }
    return 0;
}
