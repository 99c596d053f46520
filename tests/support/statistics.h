#pragma once

// Medians of benchmark samples.

#include <QList>

#include <algorithm>

namespace lumora::test {

// The middle sample, the mean of the two middle ones for an even count; 0
// for none.
inline double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace lumora::test
