#include "listexport.h"

#include <QRegularExpression>
#include <QSaveFile>

namespace {

const QChar replacement(QChar::ReplacementCharacter);

bool looksLikeFormula(const QString &cell)
{
    static const QString starts = QStringLiteral("=+-@\t\r");
    return !cell.isEmpty() && starts.contains(cell.front());
}

// NUL and unpaired surrogates as U+FFFD; the rest as it is.
QString validText(const QString &text)
{
    QString valid;
    valid.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            valid += c;
            valid += text.at(++i);
        } else {
            valid += c.isNull() || c.isSurrogate() ? replacement : c;
        }
    }
    return valid;
}

QString csvField(const QString &cell)
{
    const bool formula = looksLikeFormula(cell);
    QString text = validText(cell);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (formula)
        text.prepend(QLatin1Char('\''));
    if (!formula && !text.contains(QRegularExpression(QStringLiteral("[,\"\n]"))))
        return text;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString tabField(const QString &cell)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\t\r\n]"));
    QString text = validText(cell);
    text.replace(breaks, QStringLiteral(" "));
    return looksLikeFormula(cell) ? QLatin1Char('\'') + text : text;
}

} // namespace

QByteArray ListExport::csv(const QList<QStringList> &rows)
{
    QStringList records;
    records.reserve(rows.size());
    for (const QStringList &row : rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (const QString &cell : row)
            fields << csvField(cell);
        records << fields.join(QLatin1Char(','));
    }
    return QByteArray("\xEF\xBB\xBF") + records.join(QLatin1String("\r\n")).toUtf8() + "\r\n";
}

QString ListExport::tabSeparated(const QList<QStringList> &rows)
{
    QString text;
    for (const QStringList &row : rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (const QString &cell : row)
            fields << tabField(cell);
        text += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

QString ListExport::save(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return QString();
}
