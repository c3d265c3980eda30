#pragma once

#include "localnetworks.h"

#include <QCollator>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The device table as the window shows it: the rows of its source, one per
// device with its name, address, model and MAC address in the shown
// columns, in their order of arrival until it is sorted by a column, and
// only those that match the filter. The source's further columns (serial
// number, IP address, how it was found) are only saved and copied. A row whose address lies outside
// the computer's networks, which the searches never reach and whose page opens only through a
// router, if at all, carries a note as tool tip and accessible description.
class DeviceModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY filterTextChanged)
    // The computer's networks, as "192.0.2.0/24".
    Q_PROPERTY(QStringList networks READ networks WRITE setNetworks NOTIFY networksChanged)
    // -1 while the rows keep their order of arrival.
    Q_PROPERTY(int sortColumn READ sortColumn NOTIFY sortChanged)
    Q_PROPERTY(Qt::SortOrder sortOrder READ sortOrder NOTIFY sortChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    QML_ELEMENT

public:
    enum Column {
        NameColumn,
        AddressColumn,
        ModelColumn,
        MacColumn,
        ShownColumns,
        SerialColumn = ShownColumns,
        IpColumn,
        WayColumn
    };

    explicit DeviceModel(QObject *parent = nullptr);

    QString filterText() const { return filter; }
    void setFilterText(const QString &text);
    QStringList networks() const { return networkTexts; }
    void setNetworks(const QStringList &texts);
    int count() const { return rowCount(); }

    // Sorts by column in ascending order; by the same column again, the
    // other way round.
    Q_INVOKABLE void sortBy(int column);
    // The rows shown, in the order shown, with a head line: name (decoded
    // as the window shows it), address, IP address, model, serial number,
    // MAC address and how the device was found.
    QList<QStringList> shownRows() const;
    // Saves the rows shown as CSV to file; says why it failed, or nothing.
    Q_INVOKABLE QString save(const QUrl &file) const;
    // The rows shown as tab-separated text, for the clipboard.
    Q_INVOKABLE QString tabSeparatedText() const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A name as the window shows it: rich text with its markup escaped, so
    // that character references such as "&amp;" show as their characters.
    static QString shownName(const QString &name);
    // Why the page at address may not open from here: it lies outside the
    // computer's networks. Empty when it lies inside one, or when that
    // cannot be told.
    QString offNetworkNote(const QString &address) const;

signals:
    void filterTextChanged();
    void networksChanged();
    void sortChanged();
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    QString sortText(const QModelIndex &index) const;

    QString filter;
    QStringList networkTexts;
    LocalNetworks localNetworks;
    QCollator collator;
};
