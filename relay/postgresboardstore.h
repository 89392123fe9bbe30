#pragma once

#include "relay/sqlboardstore.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <memory>

class QSqlDriver;
class QSqlQuery;

namespace relay {

// The store of several relay nodes: one PostgreSQL database through QtSql's
// QPSQL driver. lock() takes the board's row with its update, so the nodes
// check and commit one batch of a board's messages at a time and the sequence
// numbers have no gaps; a commit notifies the board's channel with its last
// sequence number, and every node listens on the channels of the boards it
// serves.
// Pointers and leaves travel in notification payloads only.
class PostgresBoardStore : public SqlBoardStore
{
public:
    // postgresql://USER[:PASSWORD]@HOST[:PORT]/DB, or with ?host=/socket/dir
    // for a Unix socket, as libpq reads them.
    explicit PostgresBoardStore(const QUrl& url);
    ~PostgresBoardStore() override;

    static bool isPostgresUrl(const QUrl& url);

    bool open(QString* error) override;
    bool reopen(QString* error) override;
    bool isShared() const override { return true; }
    void setObserver(Observer* observer) override { m_observer = observer; }
    void watch(const QString& boardId) override;
    void unwatch(const QString& boardId) override;
    void publish(const QString& boardId, const QByteArray& frame) override;

    // The channel of a board: notifications name at most 63 bytes.
    static QString channelOf(const QString& boardId);

protected:
    void configure(QSqlDatabase& db) override;
    bool prepareConnection(QString* error) override;
    int schemaVersion(QString* error) override;
    bool setSchemaVersion(int version) override;
    void bindLock(QSqlQuery& query, const QString& boardId) override;
    void beforeClose() override;
    QString name() const override;

private:
    void onNotification(const QString& channel, bool fromHere, const QString& payload);
    bool notify(const QString& boardId, const QString& payload);

    QUrl m_url;
    Observer* m_observer = nullptr;
    QHash<QString, QString> m_boardsByChannel;
    std::unique_ptr<QSqlQuery> m_notify;
};

} // namespace relay
