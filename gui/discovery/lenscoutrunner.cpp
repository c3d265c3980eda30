#include "lenscoutrunner.h"

#include "childprocess.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSignalBlocker>

namespace {

QString toolPath()
{
    QString path = QCoreApplication::applicationDirPath() + QLatin1String("/Lenscout/Lenscout");
#ifdef Q_OS_WIN
    path += QLatin1String(".exe");
#endif
    return path;
}

} // namespace

Lenscout::Lenscout(const QStringList &arguments, QObject *parent)
    : QObject(parent), arguments(arguments), childProcess(new ChildProcess)
{
    connect(childProcess, &ChildProcess::dataReceived, this, &Lenscout::handleDataReceived);
}

Lenscout::~Lenscout()
{
    delete childProcess;
}

void Lenscout::start()
{
    // The last run belongs to the search being replaced: what it has still
    // to say is dropped with it, an unfinished line too, which would
    // otherwise begin the new run's first record.
    {
        const QSignalBlocker quiet(childProcess);
        childProcess->stop();
    }
    lineBuffer.clear();
    if (!childProcess->start(toolPath(), arguments))
        childProcess->start(QStringLiteral("C:/deploymsvc/Lenscout/Lenscout.exe"), arguments);
}

bool Lenscout::waitForFinished(int msecs)
{
    return childProcess->waitForFinished(msecs);
}

bool Lenscout::isRunning() const
{
    return childProcess->isRunning();
}

// The first "\r\n" of what is left ends a line, as before it the first "\n"
// where no "\r\n" is left. Each search begins where the last ended, so that
// a read of a full pipe, thousands of lines, is cut in one pass.
void Lenscout::handleDataReceived(const QByteArray &data)
{
    lineBuffer += data;
    QStringList records;
    qsizetype from = 0;
    qsizetype crlf = lineBuffer.indexOf("\r\n");
    for (;;) {
        const qsizetype end = crlf >= 0 ? crlf + 2 : lineBuffer.indexOf('\n', from) + 1;
        if (end == 0)
            break;
        const QString line = decoder.decode(QByteArrayView(lineBuffer).sliced(from, end - from));
        from = end;
        if (crlf >= 0)
            crlf = lineBuffer.indexOf("\r\n", from);
        if (line == QLatin1String("\r\n") || line == QLatin1String("\n"))
            continue;
        qDebug().noquote() << line;
        records.append(line);
    }
    lineBuffer.remove(0, from);
    if (!records.isEmpty())
        emit recordsReceived(records);
}
