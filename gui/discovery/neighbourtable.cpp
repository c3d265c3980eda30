#include "neighbourtable.h"

#include <QStringList>

#include <algorithm>

QString NeighbourTable::macText(const unsigned char *bytes, int length)
{
    if (length != 6 || std::all_of(bytes, bytes + length, [](unsigned char b) { return b == 0; }))
        return QString();
    QStringList parts;
    for (int i = 0; i < length; ++i)
        parts << QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char(':'));
}
