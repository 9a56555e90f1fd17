#pragma once

#include <QList>
#include <QVariant>
#include <QVariantList>

// Several arrays presented as one, without joining them: object i of the flattened array is found by walking
// the arrays in order. Immutable; the arrays are held by value (Qt's shared copies), so later changes to the
// caller's lists do not show through.
//
// Indexes past the end raise NSInvalidArgumentException with the texts below; an array index past the list of
// arrays in countInArrayAtIndex() and arrayAtIndex() raises NSRangeException, as an array would.
class MVFlattenedArray
{
public:
    explicit MVFlattenedArray(const QList<QVariantList>& arrays);

    qsizetype count() const { return m_count; }
    QVariant objectAtIndex(qsizetype index) const;

    qsizetype arrayCount() const { return m_arrays.size(); }
    qsizetype countInArrayAtIndex(qsizetype arrayIndex) const;
    const QVariantList& arrayAtIndex(qsizetype arrayIndex) const;

    // The counts of all earlier arrays plus objectIndex.
    qsizetype flattenedIndexForObjectAtIndex(qsizetype objectIndex, qsizetype arrayIndex) const;
    qsizetype arrayIndexForObjectAtFlattenedIndex(qsizetype flattenedIndex) const;
    // Both out-parameters must be given.
    void getObjectIndex(qsizetype* objectIndex, qsizetype* arrayIndex, qsizetype flattenedIndex) const;

private:
    qsizetype locate(qsizetype flattenedIndex) const;
    void checkArrayIndex(qsizetype arrayIndex) const;

    qsizetype m_count = 0;
    QList<QVariantList> m_arrays;
    // m_ends[i] is the flattened index one past the last object of array i.
    QList<qsizetype> m_ends;
};
