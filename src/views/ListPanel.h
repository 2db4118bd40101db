#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>

class QVBoxLayout;

// A scrolling inset list of row widgets, kept by key across updates so that a row the user is
// working in (its focus, its pressed button) survives the list being assigned again.
class ListPanel : public QScrollArea {
    Q_OBJECT

public:
    // A record's id and its position among the records with the same id, so a list that holds
    // one id twice still gets two rows.
    using Key = std::pair<QUuid, int>;

    explicit ListPanel(QWidget* parent = nullptr);

    QWidget* row(const Key& key) const;
    // Shows exactly these rows in this order. Rows left out are removed; they are deleted later,
    // since one of them may be the sender of the signal that led here.
    void setRows(const QList<std::pair<Key, QWidget*>>& rows);
    QList<QWidget*> rows() const;

    // One row per record, in order, each kept from the last call under its key: make builds the
    // row of a key met for the first time, show brings a row up to its record.
    template <typename Row, typename Record, typename Make, typename Show>
    void setRecords(const QList<Record>& records, Make make, Show show) {
        const QList<Key> recordKeys = keys(records);
        QList<std::pair<Key, QWidget*>> shown;
        for (qsizetype i = 0; i < records.size(); ++i) {
            Row* widget = static_cast<Row*>(row(recordKeys[i]));
            if (!widget)
                widget = make(records[i], recordKeys[i]);
            show(widget, records[i]);
            shown.append({recordKeys[i], widget});
        }
        setRows(shown);
    }

    // The key of each record, in list order.
    template <typename Record> static QList<Key> keys(const QList<Record>& records) {
        QList<Key> result;
        QHash<QUuid, int> occurrences;
        for (const Record& record : records)
            result.append(Key{record.id, occurrences[record.id]++});
        return result;
    }

    // The record a row's key stands for, or none when the list has changed under it.
    template <typename Record> static Record* find(QList<Record>& records, const Key& key) {
        int seen = 0;
        for (Record& record : records) {
            if (record.id == key.first && seen++ == key.second)
                return &record;
        }
        return nullptr;
    }

private:
    QWidget* m_content;
    QVBoxLayout* m_layout;
    QHash<Key, QPointer<QWidget>> m_rows;
    QList<QPointer<QWidget>> m_order;
};
