#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The device list as a file or as clipboard text. A device chooses its own
// name, and spreadsheets run a cell that begins with "=", "+", "-", "@", a
// tab or a carriage return as a formula: such a cell gets a leading "'".
namespace ListExport {

// RFC 4180: UTF-8 with a byte-order mark, so that spreadsheets tell the
// encoding; CRLF between records and LF for a line break inside a field,
// which is quoted, as is a field with a comma, a quote or the formula mark.
// NUL and what is no character (an unpaired surrogate) become U+FFFD.
QByteArray csv(const QList<QStringList> &rows);
// One line a row, fields separated by tabs; tabs and line breaks inside a
// field become spaces.
QString tabSeparated(const QList<QStringList> &rows);
// Writes bytes to path whole or not at all: a failed write leaves any
// earlier file as it was. Returns why it failed; empty on success.
QString save(const QString &path, const QByteArray &bytes);

} // namespace ListExport
