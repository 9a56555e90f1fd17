#include "foundation/MVFlattenedArray.h"

#include "platform/Exception.h"

#include <algorithm>

MVFlattenedArray::MVFlattenedArray(const QList<QVariantList>& arrays) : m_arrays(arrays)
{
    m_ends.reserve(m_arrays.size());
    for (const QVariantList& array : m_arrays) {
        m_count += array.size();
        m_ends.append(m_count);
    }
}

// The array that holds a flattened index; empty arrays are passed over since none of their ends lies beyond it.
qsizetype MVFlattenedArray::locate(qsizetype flattenedIndex) const
{
    if (flattenedIndex < 0 || flattenedIndex >= m_count)
        platform::raise(platform::NSInvalidArgumentException,
                        QStringLiteral("Index %1 is out of bounds (0-%2)").arg(flattenedIndex).arg(m_count));
    return std::upper_bound(m_ends.cbegin(), m_ends.cend(), flattenedIndex) - m_ends.cbegin();
}

void MVFlattenedArray::checkArrayIndex(qsizetype arrayIndex) const
{
    if (arrayIndex < 0 || arrayIndex >= m_arrays.size())
        platform::raise(platform::NSRangeException,
                        QStringLiteral("Array index %1 is out of bounds (0-%2)").arg(arrayIndex).arg(m_arrays.size()));
}

QVariant MVFlattenedArray::objectAtIndex(qsizetype index) const
{
    qsizetype objectIndex = 0;
    qsizetype arrayIndex = 0;
    getObjectIndex(&objectIndex, &arrayIndex, index);
    return m_arrays.at(arrayIndex).at(objectIndex);
}

qsizetype MVFlattenedArray::countInArrayAtIndex(qsizetype arrayIndex) const
{
    checkArrayIndex(arrayIndex);
    return m_arrays.at(arrayIndex).size();
}

const QVariantList& MVFlattenedArray::arrayAtIndex(qsizetype arrayIndex) const
{
    checkArrayIndex(arrayIndex);
    return m_arrays.at(arrayIndex);
}

qsizetype MVFlattenedArray::flattenedIndexForObjectAtIndex(qsizetype objectIndex, qsizetype arrayIndex) const
{
    if (arrayIndex < 0 || arrayIndex >= m_arrays.size())
        platform::raise(platform::NSInvalidArgumentException,
                        QStringLiteral("Array index %1 is out of bounds (0-%2)").arg(arrayIndex).arg(m_arrays.size()));
    const qsizetype countInArray = m_arrays.at(arrayIndex).size();
    if (objectIndex < 0 || objectIndex >= countInArray)
        platform::raise(platform::NSInvalidArgumentException,
                        QStringLiteral("Object index %1 in subarray %2 is out of bounds (0-%3)")
                            .arg(objectIndex)
                            .arg(arrayIndex)
                            .arg(countInArray));
    const qsizetype start = arrayIndex == 0 ? 0 : m_ends.at(arrayIndex - 1);
    return start + objectIndex;
}

qsizetype MVFlattenedArray::arrayIndexForObjectAtFlattenedIndex(qsizetype flattenedIndex) const
{
    return locate(flattenedIndex);
}

void MVFlattenedArray::getObjectIndex(qsizetype* objectIndex, qsizetype* arrayIndex, qsizetype flattenedIndex) const
{
    MV_PARAMETER_ASSERT(objectIndex != nullptr && arrayIndex != nullptr);
    const qsizetype found = locate(flattenedIndex);
    const qsizetype start = found == 0 ? 0 : m_ends.at(found - 1);
    *arrayIndex = found;
    *objectIndex = flattenedIndex - start;
}
