#include "foundation/MVStringEncoding.h"

#include <QSysInfo>

#include <algorithm>

#include <cerrno>
#include <iconv.h>

namespace foundation {

namespace {

enum class ByteOrder { Stated, MarkOrLittle };

struct EncodingEntry
{
    CFStringEncoding encoding;
    const char* iconvName;
    ByteOrder order;  // MarkOrLittle: a leading mark chooses the order and is dropped when read
    const char* littleEndianName;
    const char* bigEndianName;
};

// What glibc's iconv calls each encoding we understand.
constexpr EncodingEntry kEncodings[] = {
    {kCFStringEncodingUTF8, "UTF-8", ByteOrder::Stated, nullptr, nullptr},
    {kCFStringEncodingUTF16, "UTF-16LE", ByteOrder::MarkOrLittle, "UTF-16LE", "UTF-16BE"},
    {kCFStringEncodingUTF16BE, "UTF-16BE", ByteOrder::Stated, nullptr, nullptr},
    {kCFStringEncodingUTF16LE, "UTF-16LE", ByteOrder::Stated, nullptr, nullptr},
    {kCFStringEncodingUTF32, "UTF-32LE", ByteOrder::MarkOrLittle, "UTF-32LE", "UTF-32BE"},
    {kCFStringEncodingUTF32BE, "UTF-32BE", ByteOrder::Stated, nullptr, nullptr},
    {kCFStringEncodingUTF32LE, "UTF-32LE", ByteOrder::Stated, nullptr, nullptr},
    {kCFStringEncodingASCII, "ASCII", ByteOrder::Stated, nullptr, nullptr},
    {kCFStringEncodingISOLatin1, "ISO-8859-1", ByteOrder::Stated, nullptr, nullptr},
    {kCFStringEncodingISOLatin2, "ISO-8859-2", ByteOrder::Stated, nullptr, nullptr},
    {kCFStringEncodingMacRoman, "MACINTOSH", ByteOrder::Stated, nullptr, nullptr},
    {kCFStringEncodingWindowsLatin1, "CP1252", ByteOrder::Stated, nullptr, nullptr},
    {kCFStringEncodingWindowsLatin2, "CP1250", ByteOrder::Stated, nullptr, nullptr},
    {kCFStringEncodingWindowsCyrillic, "CP1251", ByteOrder::Stated, nullptr, nullptr},
    {kCFStringEncodingWindowsGreek, "CP1253", ByteOrder::Stated, nullptr, nullptr},
    {kCFStringEncodingWindowsLatin5, "CP1254", ByteOrder::Stated, nullptr, nullptr},
    {kCFStringEncodingShiftJIS, "SHIFT_JIS", ByteOrder::Stated, nullptr, nullptr},
    {kCFStringEncodingDOSJapanese, "CP932", ByteOrder::Stated, nullptr, nullptr},
    {kCFStringEncodingEUC_JP, "EUC-JP", ByteOrder::Stated, nullptr, nullptr},
    {kCFStringEncodingISO_2022_JP, "ISO-2022-JP", ByteOrder::Stated, nullptr, nullptr},
};

const EncodingEntry* findEncoding(CFStringEncoding encoding)
{
    for (const EncodingEntry& entry : kEncodings)
        if (entry.encoding == encoding)
            return &entry;
    return nullptr;
}

// QString's own units, in this machine's byte order.
constexpr const char* kQStringUnits = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";

// Converts all of `input` or nothing: an invalid or unrepresentable sequence, or a truncated one at the end,
// fails the whole conversion (no transliteration, no skipping).
std::optional<QByteArray> iconvConvert(const char* to, const char* from, const char* input, std::size_t length)
{
    const iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return std::nullopt;
    QByteArray output(qsizetype(length * 2 + 16), Qt::Uninitialized);
    char* in = const_cast<char*>(input);
    std::size_t inLeft = length;
    std::size_t used = 0;
    bool ok = true;
    bool flushing = false;
    for (;;) {
        char* out = output.data() + used;
        std::size_t outLeft = std::size_t(output.size()) - used;
        // After the input, one more call writes any shift sequence a stateful encoding needs to end in.
        const std::size_t rc = flushing ? iconv(cd, nullptr, nullptr, &out, &outLeft)
                                        : iconv(cd, &in, &inLeft, &out, &outLeft);
        used = std::size_t(out - output.data());
        if (rc != std::size_t(-1)) {
            if (flushing)
                break;
            flushing = true;
            continue;
        }
        if (errno != E2BIG) {
            ok = false;
            break;
        }
        output.resize(output.size() * 2);
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    output.truncate(qsizetype(used));
    return output;
}

std::optional<QByteArray> encode(const QString& text, CFStringEncoding encoding)
{
    const EncodingEntry* entry = findEncoding(encoding);
    if (!entry)
        return std::nullopt;
    return iconvConvert(entry->iconvName, kQStringUnits, reinterpret_cast<const char*>(text.utf16()),
                        std::size_t(text.size()) * sizeof(char16_t));
}

std::optional<QString> decode(const QByteArray& data, CFStringEncoding encoding)
{
    const EncodingEntry* entry = findEncoding(encoding);
    if (!entry)
        return std::nullopt;
    const char* name = entry->iconvName;
    QByteArrayView bytes(data);
    if (entry->order == ByteOrder::MarkOrLittle) {
        std::array<quint8, 4> mark{};
        const int markLength = lengthOfBOMForEncoding(encoding);
        BOMForEncoding(encoding, mark);
        const QByteArrayView little(reinterpret_cast<const char*>(mark.data()), markLength);
        QByteArray big(little.toByteArray());
        std::reverse(big.begin(), big.end());
        if (bytes.startsWith(little)) {
            bytes = bytes.sliced(markLength);
            name = entry->littleEndianName;
        } else if (bytes.startsWith(big)) {
            bytes = bytes.sliced(markLength);
            name = entry->bigEndianName;
        }
    } else if (encoding == kCFStringEncodingUTF8 && bytes.startsWith("\xEF\xBB\xBF")) {
        bytes = bytes.sliced(3);
    }
    const std::optional<QByteArray> units = iconvConvert(kQStringUnits, name, bytes.data(), std::size_t(bytes.size()));
    if (!units)
        return std::nullopt;
    return QString(reinterpret_cast<const QChar*>(units->constData()), units->size() / qsizetype(sizeof(char16_t)));
}

// The core-foundation identifier of one of the other numbering's encodings.
CFStringEncoding cfEncodingFor(NSStringEncoding encoding)
{
    if (encoding & 0x80000000u)
        return CFStringEncoding(encoding & 0x7FFFFFFFu);
    switch (encoding) {
    case NSASCIIStringEncoding: return kCFStringEncodingASCII;
    case NSJapaneseEUCStringEncoding: return kCFStringEncodingEUC_JP;
    case NSUTF8StringEncoding: return kCFStringEncodingUTF8;
    case NSISOLatin1StringEncoding: return kCFStringEncodingISOLatin1;
    case NSShiftJISStringEncoding: return kCFStringEncodingDOSJapanese;
    case NSISOLatin2StringEncoding: return kCFStringEncodingISOLatin2;
    case NSUnicodeStringEncoding: return kCFStringEncodingUnicode;
    case NSWindowsCP1251StringEncoding: return kCFStringEncodingWindowsCyrillic;
    case NSWindowsCP1252StringEncoding: return kCFStringEncodingWindowsLatin1;
    case NSWindowsCP1253StringEncoding: return kCFStringEncodingWindowsGreek;
    case NSWindowsCP1254StringEncoding: return kCFStringEncodingWindowsLatin5;
    case NSWindowsCP1250StringEncoding: return kCFStringEncodingWindowsLatin2;
    case NSISO2022JPStringEncoding: return kCFStringEncodingISO_2022_JP;
    case NSMacOSRomanStringEncoding: return kCFStringEncodingMacRoman;
    default: return kCFStringEncodingInvalidId;
    }
}

}  // namespace

CFStringEncoding quicklyGuessStringEncodingForData(const QByteArray& data)
{
    if (data.size() < 2)
        return kCFStringEncodingInvalidId;
    if (data.startsWith(QByteArrayView("\x00\x00\xFE\xFF", 4)))
        return kCFStringEncodingUTF32BE;
    if (data.startsWith(QByteArrayView("\xFF\xFE\x00\x00", 4)))
        return kCFStringEncodingUTF32LE;
    if (data.startsWith("\xEF\xBB\xBF"))
        return kCFStringEncodingUTF8;
    if (data.startsWith("\xFE\xFF"))
        return kCFStringEncodingUTF16BE;
    if (data.startsWith("\xFF\xFE"))
        return kCFStringEncodingUTF16LE;
    return kCFStringEncodingInvalidId;
}

CFStringEncoding guessStringEncodingForData(const QByteArray& data)
{
    if (const CFStringEncoding quick = quicklyGuessStringEncodingForData(data); quick != kCFStringEncodingInvalidId)
        return quick;
    if (data.size() > 2) {
        if (data[0] != 0 && data[1] == 0 && decode(data, kCFStringEncodingUTF16LE))
            return kCFStringEncodingUTF16LE;
        if (data[0] == 0 && data[1] != 0 && decode(data, kCFStringEncodingUTF16BE))
            return kCFStringEncodingUTF16BE;
    }
    if (decode(data, kCFStringEncodingUTF8))
        return kCFStringEncodingUTF8;
    return kCFStringEncodingMacRoman;
}

std::optional<QString> stringWithData(const QByteArray& data, NSStringEncoding encoding)
{
    return decode(data, cfEncodingFor(encoding));
}

std::optional<QString> convertStringFromEncoding(const QString& text, CFStringEncoding, CFStringEncoding toEncoding)
{
    const std::optional<QByteArray> bytes = encode(text, toEncoding);
    if (!bytes)
        return std::nullopt;
    return decode(*bytes, toEncoding);
}

std::optional<QString> reinterpretStringWithEncoding(const QString& text, CFStringEncoding newEncoding,
                                                     CFStringEncoding oldEncoding)
{
    const std::optional<QByteArray> bytes = encode(text, oldEncoding);
    if (!bytes)
        return std::nullopt;
    return decode(*bytes, newEncoding);
}

int lengthOfBOMForEncoding(CFStringEncoding encoding)
{
    switch (encoding) {
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE:
        return 2;
    case kCFStringEncodingUTF8:
        return 3;
    case kCFStringEncodingUTF32:
    case kCFStringEncodingUTF32BE:
    case kCFStringEncodingUTF32LE:
        return 4;
    default:
        return 0;
    }
}

bool BOMForEncoding(CFStringEncoding encoding, std::array<quint8, 4>& buffer)
{
    switch (encoding) {
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16LE:
        buffer[0] = 0xFF, buffer[1] = 0xFE;
        return true;
    case kCFStringEncodingUTF16BE:
        buffer[0] = 0xFE, buffer[1] = 0xFF;
        return true;
    case kCFStringEncodingUTF8:
        buffer[0] = 0xEF, buffer[1] = 0xBB, buffer[2] = 0xBF;
        return true;
    case kCFStringEncodingUTF32:
    case kCFStringEncodingUTF32LE:
        buffer = {0xFF, 0xFE, 0x00, 0x00};
        return true;
    case kCFStringEncodingUTF32BE:
        buffer = {0x00, 0x00, 0xFE, 0xFF};
        return true;
    default:
        return false;
    }
}

QByteArray dataUsingCFStringEncoding(const QString& text, CFStringEncoding encoding, bool addBOM)
{
    const std::optional<QByteArray> bytes = encode(text, encoding);
    if (!bytes)
        return {};
    std::array<quint8, 4> mark{};
    if (!addBOM || !BOMForEncoding(encoding, mark))
        return *bytes;
    return QByteArray(reinterpret_cast<const char*>(mark.data()), lengthOfBOMForEncoding(encoding)) + *bytes;
}

}  // namespace foundation
