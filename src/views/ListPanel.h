#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>

#include <functional>

class QSpacerItem;
class QVBoxLayout;

// A scrolling inset list of row widgets, kept by key across updates so that a row the user is
// working in (its focus, its pressed button) survives the list being assigned again. Rows are
// built as they come into view, from the top: a list of a thousand entries builds the few a
// window shows and leaves room below for the rest, which scrolling or the keyboard focus moving
// down builds in turn. Rows once built stay until their record goes.
class ListPanel : public QScrollArea {
    Q_OBJECT

public:
    // A record's id and its position among the records with the same id, so a list that holds
    // one id twice still gets two rows.
    using Key = std::pair<QUuid, int>;

    // Built at once, and then at a time as the list scrolls; more than a tall window shows.
    static constexpr qsizetype batch = 25;

    explicit ListPanel(QWidget* parent = nullptr);

    QWidget* row(const Key& key) const;
    // The rows built so far, in order.
    QList<QWidget*> rows() const;
    // How many rows the list holds, built or not.
    qsizetype count() const { return m_keys.size(); }

    // One row per record, in order, each kept from the last call under its key: make builds the
    // row of a key met for the first time, show brings a row up to its record. Only the rows in
    // view (and those built before) are made now.
    template <typename Row, typename Record, typename Make, typename Show>
    void setRecords(const QList<Record>& records, Make make, Show show) {
        setRowSource(keys(records), [this, records, make, show](qsizetype i, const Key& key) {
            Row* widget = static_cast<Row*>(row(key));
            if (!widget)
                widget = make(records[i], key);
            show(widget, records[i]);
            return static_cast<QWidget*>(widget);
        });
    }

    // Builds rows until this one exists; for a caller that must reach a row out of view.
    void buildThrough(qsizetype index);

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

Q_SIGNALS:
    // More rows were built after the list was assigned, from this index on: the keyboard order
    // may take them in.
    void rowsAdded(qsizetype first);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    using RowSource = std::function<QWidget*(qsizetype index, const Key& key)>;

    void setRowSource(QList<Key> keys, RowSource source);
    // Shows exactly these rows in this order. Rows left out are removed; they are deleted later,
    // since one of them may be the sender of the signal that led here.
    void setRows(const QList<std::pair<Key, QWidget*>>& rows);
    void buildMore(qsizetype through);
    // Builds what the view shows and a page below it.
    void fillView();
    void followFocus(QWidget* focused);
    void updateRoomBelow();

    QWidget* m_content;
    QVBoxLayout* m_layout;
    QSpacerItem* m_roomBelow;
    QHash<Key, QPointer<QWidget>> m_rows;
    QList<QPointer<QWidget>> m_order;
    QList<Key> m_keys;
    RowSource m_source;
};
