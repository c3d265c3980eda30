// The record intake: text records of both discovery ways become (name,
// address) pairs in the back end's queue.

#include "backend.h"
#include "recordintake.h"
#include "samples.h"

#include <QTest>

class TestRecordIntake : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void textBetween_data();
    void textBetween();
    void originOf_data();
    void originOf();
    void lenscoutRecords_data();
    void lenscoutRecords();
    void ssdpRecords_data();
    void ssdpRecords();
    void capturedFriendlyNames_data();
    void capturedFriendlyNames();
    void aCameraFoundBothWaysGivesTwoPairs();
    void lenscoutRecordsOfOneReadKeepTheirOrder();
    void detailsOfBothWays_data();
    void detailsOfBothWays();

private:
    // The name and address of the oldest queued change.
    QStringList nameAndAddress() { return backEnd->getDevice().mid(0, 2); }

    BackEnd *backEnd = nullptr;
};

void TestRecordIntake::init()
{
    backEnd = new BackEnd;
    QCOMPARE(backEndInstance, backEnd);
}

void TestRecordIntake::cleanup()
{
    QCOMPARE(backEnd->getDevice(), QStringList{}); // one pair per record, no more
    delete backEnd;
    backEnd = nullptr;
}

void TestRecordIntake::textBetween_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("between");
    QTest::newRow("brackets") << "[Front Door] <x>"
                              << "Front Door";
    QTest::newRow("nothing between") << "[] <x>"
                                     << "";
    QTest::newRow("cut at the first close") << "[a]b]"
                                            << "a";
    QTest::newRow("from the first open") << "x[a[b]"
                                         << "a[b";
    QTest::newRow("no open") << "Front Door]"
                             << "";
    QTest::newRow("no close") << "[Front Door"
                              << "";
    QTest::newRow("close before open") << "]x[y"
                                       << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestRecordIntake::textBetween()
{
    QFETCH(QString, text);
    QFETCH(QString, between);
    QCOMPARE(::textBetween(text, QLatin1Char('['), QLatin1Char(']')), between);
}

void TestRecordIntake::originOf_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("origin");
    QTest::newRow("path dropped") << "http://192.0.2.20/onvif/device_service"
                                  << "http://192.0.2.20";
    QTest::newRow("port kept") << "http://192.0.2.20:8080/onvif/device_service"
                               << "http://192.0.2.20:8080";
    QTest::newRow("port 80 written out stays") << "http://192.0.2.20:80/onvif/device_service"
                                               << "http://192.0.2.20:80";
    QTest::newRow("https") << "https://192.0.2.20/onvif/device_service"
                           << "https://192.0.2.20";
    QTest::newRow("user, query and fragment dropped")
        << "http://admin:secret@192.0.2.20:8000/a/b?c=d#e"
        << "http://192.0.2.20:8000";
    QTest::newRow("host name") << "http://camera.example:81/x"
                               << "http://camera.example:81";
    QTest::newRow("IPv6 literal keeps its brackets")
        << "http://[fe80::b6a3:82ff:fe0f:d92d]:8080/onvif/device_service"
        << "http://[fe80::b6a3:82ff:fe0f:d92d]:8080";
    QTest::newRow("empty") << ""
                           << "://";
    QTest::newRow("not a URL") << "no url here"
                               << "://";
}

void TestRecordIntake::originOf()
{
    QFETCH(QString, url);
    QFETCH(QString, origin);
    QCOMPARE(::originOf(url), origin);
}

void TestRecordIntake::lenscoutRecords_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");

    QTest::newRow("as the tool prints it")
        << "[Front Door] <http://192.0.2.20/onvif/device_service>\r\n"
        << "Front Door"
        << "http://192.0.2.20";
    QTest::newRow("port 8080") << "[Front Door] <http://192.0.2.20:8080/onvif/device_service>\r\n"
                               << "Front Door"
                               << "http://192.0.2.20:8080";
    QTest::newRow("port 80") << "[Front Door] <http://192.0.2.20:80/onvif/device_service>\r\n"
                             << "Front Door"
                             << "http://192.0.2.20:80";
    QTest::newRow("LF line end") << "[Front Door] <http://192.0.2.20/onvif/device_service>\n"
                                 << "Front Door"
                                 << "http://192.0.2.20";
    QTest::newRow("brackets in the name")
        << "[[TV] Samsung 7 Series (50)] <http://192.0.2.22/onvif/device_service>\r\n"
        << "[TV] Samsung 7 Series (50)"
        << "http://192.0.2.22";
    QTest::newRow("angle brackets in the name")
        << "[a<b>c] <http://192.0.2.23:8080/onvif/device_service>\r\n"
        << "a<b>c"
        << "http://192.0.2.23:8080";
    QTest::newRow("the separator in the name")
        << "[Hall] <East] <http://192.0.2.24/onvif/device_service>\r\n"
        << "Hall] <East"
        << "http://192.0.2.24";
    QTest::newRow("non-ASCII name")
        << QStringLiteral("[Kamera M\u00fcller \u6771\u4eac] <http://192.0.2.25/x>\r\n")
        << QStringLiteral("Kamera M\u00fcller \u6771\u4eac") << "http://192.0.2.25";
    QTest::newRow("empty name") << "[] <http://192.0.2.20/onvif/device_service>\r\n"
                                << ""
                                << "http://192.0.2.20";
    QTest::newRow("empty address") << "[Front Door] <>\r\n"
                                   << "Front Door"
                                   << "://";
    QTest::newRow("no brackets at all") << "Lenscout 1.0.0\n"
                                        << ""
                                        << "://";
    QTest::newRow("angle brackets only") << "<http://192.0.2.20/onvif/device_service>\r\n"
                                         << ""
                                         << "http://192.0.2.20";
    QTest::newRow("square brackets only") << "[Front Door]\r\n"
                                          << "Front Door"
                                          << "://";
    QTest::newRow("no space before the address")
        << "[Front Door]<http://192.0.2.20:8080/onvif/device_service>\r\n"
        << "Front Door"
        << "http://192.0.2.20:8080";
    QTest::newRow("other shapes read from the first brackets") << "[a<b>c]<http://192.0.2.20/x>\r\n"
                                                               << "a<b>c"
                                                               << "://";
}

void TestRecordIntake::lenscoutRecords()
{
    QFETCH(QString, record);
    QFETCH(QString, name);
    QFETCH(QString, address);
    addLenscoutRecords({record});
    QCOMPARE(nameAndAddress(), (QStringList{name, address}));
}

void TestRecordIntake::ssdpRecords_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");

    QTest::newRow("the description URL stays whole")
        << "[Living Room] <http://192.0.2.10:49152/desc.xml>\r\n"
        << "Living Room"
        << "http://192.0.2.10:49152/desc.xml";
    QTest::newRow("a failed fetch") << "[Unknown] <http://192.0.2.10:49152/desc.xml>\r\n"
                                    << "Unknown"
                                    << "http://192.0.2.10:49152/desc.xml";
    QTest::newRow("an empty location") << "[Unknown] <>\r\n"
                                       << "Unknown"
                                       << "";
    QTest::newRow("empty name") << "[] <http://192.0.2.10/d.xml>\r\n"
                                << ""
                                << "http://192.0.2.10/d.xml";
    QTest::newRow("entities as the device wrote them")
        << "[A &amp; B] <http://192.0.2.10/d.xml>\r\n"
        << "A &amp; B"
        << "http://192.0.2.10/d.xml";
    QTest::newRow("angle brackets in the name") << "[a<b>c] <http://192.0.2.10/d.xml>\r\n"
                                                << "a<b>c"
                                                << "http://192.0.2.10/d.xml";
    QTest::newRow("no angle brackets") << "[Living Room]\r\n"
                                       << "Living Room"
                                       << "";
    QTest::newRow("no brackets at all") << "Living Room\r\n"
                                        << ""
                                        << "";
}

void TestRecordIntake::ssdpRecords()
{
    QFETCH(QString, record);
    QFETCH(QString, name);
    QFETCH(QString, address);
    addSsdpRecord(record);
    QCOMPARE(nameAndAddress(), (QStringList{name, address}));
}

void TestRecordIntake::capturedFriendlyNames_data()
{
    QTest::addColumn<QString>("name");
    for (const Samples::Description &sample : Samples::descriptions)
        QTest::newRow(sample.file) << QString::fromUtf8(sample.friendlyName);
}

void TestRecordIntake::capturedFriendlyNames()
{
    // The names of real devices, brackets and all, survive the intake.
    QFETCH(QString, name);
    const QString url = QStringLiteral("http://192.0.2.10:49152/rootDesc.xml");
    addSsdpRecord(QLatin1Char('[') + name + QLatin1String("] <") + url + QLatin1String(">\r\n"));
    QCOMPARE(nameAndAddress(), (QStringList{name, url}));
}

void TestRecordIntake::aCameraFoundBothWaysGivesTwoPairs()
{
    addLenscoutRecords(
        {QStringLiteral("[AXIS M1014] <http://192.0.2.30:80/onvif/device_service>\r\n")});
    addSsdpRecord(QStringLiteral("[AXIS M1014] <http://192.0.2.30:45895/rootdesc1.xml>\r\n"));
    QCOMPARE(nameAndAddress(), (QStringList{"AXIS M1014", "http://192.0.2.30:80"}));
    QCOMPARE(nameAndAddress(),
             (QStringList{"AXIS M1014", "http://192.0.2.30:45895/rootdesc1.xml"}));
}

void TestRecordIntake::lenscoutRecordsOfOneReadKeepTheirOrder()
{
    addLenscoutRecords({QStringLiteral("name=A\taddress=http://192.0.2.20/x\tendpoint=urn:a\n"),
                        QStringLiteral("[B] <http://192.0.2.21:8080/onvif/device_service>\n"),
                        QStringLiteral("name=A\taddress=http://192.0.2.20/x\tendpoint=urn:a\n"),
                        QStringLiteral("name=C\taddress=http://192.0.2.22/\n")});
    QCOMPARE(nameAndAddress(), (QStringList{"A", "http://192.0.2.20"}));
    QCOMPARE(nameAndAddress(), (QStringList{"B", "http://192.0.2.21:8080"}));
    QCOMPARE(nameAndAddress(), (QStringList{"C", "http://192.0.2.22"}));
}

void TestRecordIntake::detailsOfBothWays_data()
{
    QTest::addColumn<bool>("ssdp");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QStringList>("device");

    const QString address = QStringLiteral("http://192.0.2.30");
    QTest::newRow("fields: model, and the sender as IP address")
        << false
        << "name=Cam\taddress=http://203.0.113.5/onvif/device_service\tendpoint=urn:uuid:1"
           "\tfrom=192.0.2.30\tmodel=DS-2CD%252042\tlater=x\n"
        << QStringList{"Cam", "http://203.0.113.5", "", "DS-2CD%2042", "", "ONVIF", "192.0.2.30"};
    QTest::newRow("fields without sender or model: the address's host")
        << false << "name=Cam\taddress=" + address + "/onvif/device_service\n"
        << QStringList{"Cam", address, "", "", "", "ONVIF", "192.0.2.30"};
    QTest::newRow("plain record") << false << "[Cam] <http://camera.local/onvif/device_service>\n"
                                  << QStringList{"Cam", "http://camera.local", "", "", "", "ONVIF",
                                                 ""};
    QTest::newRow("SSDP") << true << "[TV] <" + address + ":49152/d.xml>\r\n"
                          << QStringList{"TV",        address + ":49152/d.xml",
                                         "",          "Samsung UE50",
                                         "0BGB",      "UPnP",
                                         "192.0.2.30"};
}

void TestRecordIntake::detailsOfBothWays()
{
    QFETCH(bool, ssdp);
    QFETCH(QString, record);
    QFETCH(QStringList, device);
    if (ssdp)
        addSsdpRecord(record, QString(), QString(), QStringLiteral("Samsung UE50"),
                      QStringLiteral("0BGB"));
    else
        addLenscoutRecords({record});
    QCOMPARE(backEnd->getDevice(), device);
}

QTEST_GUILESS_MAIN(TestRecordIntake)
#include "tst_recordintake.moc"
