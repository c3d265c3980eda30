// The saved list and the copied one, against names that devices choose:
// the CSV is read back by Python's csv module, a reader of its own.

#include "listexport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestListExport : public QObject
{
    Q_OBJECT

private slots:
    void hostileNames_data();
    void hostileNames();
    void bytesOfARecord();
    void tabSeparated();
    void aFailedSaveKeepsTheEarlierFile();

private:
    QTemporaryDir directory;
};

void TestListExport::hostileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("readBack");

    QTest::newRow("formula") << "=HYPERLINK(\"http://203.0.113.9\",\"x\")"
                             << "'=HYPERLINK(\"http://203.0.113.9\",\"x\")";
    QTest::newRow("plus") << "+1"
                          << "'+1";
    QTest::newRow("minus") << "-2+3"
                           << "'-2+3";
    QTest::newRow("at") << "@SUM(A1)"
                        << "'@SUM(A1)";
    QTest::newRow("leading tab") << "\t=1"
                                 << "'\t=1";
    QTest::newRow("leading carriage return") << "\r=1"
                                             << "'\n=1";
    QTest::newRow("formula sign later is text") << "Cam =1"
                                                << "Cam =1";
    QTest::newRow("quotes") << "The \"Big\" One"
                            << "The \"Big\" One";
    QTest::newRow("comma") << "Hall, north"
                           << "Hall, north";
    QTest::newRow("line breaks become LF") << "a\r\nb\nc\rd"
                                           << "a\nb\nc\nd";
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << "a\uFFFDb";
    QTest::newRow("invalid UTF-8") << QString::fromUtf8("a\xff\xc3(b") << "a\uFFFD\uFFFD(b";
    QTest::newRow("unpaired surrogate") << QStringLiteral("a") + QChar(0xd800) << "a\uFFFD";
    QTest::newRow("non-ASCII") << "Kamera Müller 東京 😀"
                               << "Kamera Müller 東京 😀";
    QTest::newRow("empty") << ""
                           << "";
}

void TestListExport::hostileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, readBack);
    const QString path = directory.filePath(QStringLiteral("list.csv"));
    const QList<QStringList> rows{{"Name", "MAC"}, {name, "00:1a:2b:3c:4d:5e"}, {"-", name}};
    QCOMPARE(ListExport::save(path, ListExport::csv(rows)), QString());

    QProcess python;
    python.start(QStringLiteral("python3"),
                 {"-c",
                  "import csv, json, sys\n"
                  "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                  "    json.dump(list(csv.reader(f, strict=True)), sys.stdout)\n",
                  path});
    QVERIFY(python.waitForFinished());
    QCOMPARE(python.exitCode(), 0);
    const QJsonArray records = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    QCOMPARE(records.size(), 3);
    QCOMPARE(records[1].toArray()[0].toString(), readBack);
    QCOMPARE(records[1].toArray()[1].toString(), QStringLiteral("00:1a:2b:3c:4d:5e"));
    QCOMPARE(records[2].toArray()[0].toString(), QStringLiteral("'-"));
    QCOMPARE(records[2].toArray()[1].toString(), readBack);
}

void TestListExport::bytesOfARecord()
{
    // A byte-order mark; CRLF between records; quoted only where needed.
    QCOMPARE(ListExport::csv({{"Name", "Model"}, {"a\nb", "=x"}, {"plain", ""}}),
             QByteArray("\xEF\xBB\xBFName,Model\r\n\"a\nb\",\"'=x\"\r\nplain,\r\n"));
}

void TestListExport::tabSeparated()
{
    QCOMPARE(ListExport::tabSeparated({{"Name", "MAC"}, {"a\tb\r\nc", "=1"}, {"\tx", ""}}),
             QStringLiteral("Name\tMAC\na b c\t'=1\n' x\t\n"));
}

void TestListExport::aFailedSaveKeepsTheEarlierFile()
{
    // A folder in the file's place cannot be replaced, and stays as it was.
    const QString folder = directory.filePath(QStringLiteral("folder.csv"));
    QVERIFY(QDir().mkdir(folder));
    QCOMPARE(ListExport::save(folder + QStringLiteral("/inner"), "earlier"), QString());
    QVERIFY(!ListExport::save(folder, "new").isEmpty());
    QFile kept(folder + QStringLiteral("/inner"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("earlier"));
    QVERIFY(!ListExport::save(directory.filePath(QStringLiteral("none/x.csv")), "new").isEmpty());
}

QTEST_GUILESS_MAIN(TestListExport)
#include "tst_listexport.moc"
