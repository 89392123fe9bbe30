// whiteboard-relay: carries every board's messages between its participants
// and keeps each board's current state in SQLite, or in PostgreSQL shared by
// several relay nodes.
//
//   whiteboard-relay --port 8765 --db boards.sqlite
//   whiteboard-relay --port 8765 --store postgresql://relay@db.example/whiteboard
//
// Prints "listening on ws://HOST:PORT" on standard output once it accepts
// connections (with --port 0 the system picks the port).
#include "relay/accesstoken.h"
#include "relay/adminserver.h"
#include "relay/postgresboardstore.h"
#include "relay/relaylog.h"
#include "relay/relayoptions.h"
#include "relay/relayserver.h"
#include "relay/sqliteboardstore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslKey>
#include <QElapsedTimer>
#include <QTimer>

#include <csignal>
#include <memory>
#include <cstdio>
#include <limits>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = { -1, -1 };

void onSignal(int number)
{
    const char byte = char(number);
    // Only async-signal-safe work here: the event loop reads the byte.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

bool readFile(const QString& path, QByteArray* contents)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "whiteboard-relay: cannot read %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    *contents = file.readAll();
    return true;
}

template<typename Number>
bool positive(const QCommandLineParser& parser, const QCommandLineOption& option, Number* value)
{
    bool ok = false;
    const qint64 parsed = parser.value(option).toLongLong(&ok);
    if (!ok || parsed <= 0 || parsed > std::numeric_limits<Number>::max()) {
        std::fprintf(stderr, "whiteboard-relay: --%s needs a positive number\n", qPrintable(option.names().constFirst()));
        return false;
    }
    *value = Number(parsed);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("whiteboard-relay"));
    if (qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN"))
        qSetMessagePattern(QStringLiteral("%{time yyyy-MM-ddThh:mm:ss.zzz} %{category} %{type}: %{message}"));

    using relay::RelayOptions;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Relays whiteboard messages between the participants of each board and keeps every board."));
    parser.addHelpOption();
    const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("Address to listen on (default: every address)."),
                                          QStringLiteral("address"), QStringLiteral("0.0.0.0"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on; 0 lets the system choose (default: 8765)."),
                                        QStringLiteral("port"), QStringLiteral("8765"));
    const QCommandLineOption dbOption(QStringLiteral("db"), QStringLiteral("SQLite file of the boards (default: boards.sqlite)."),
                                      QStringLiteral("file"), QStringLiteral("boards.sqlite"));
    const QCommandLineOption storeOption(QStringLiteral("store"),
                                         QStringLiteral("Keep the boards in PostgreSQL instead of --db, shared with every relay node on the same database: "
                                                        "postgresql://USER[:PASSWORD]@HOST[:PORT]/DB, or postgresql://USER@/DB?host=/socket/dir."),
                                         QStringLiteral("url"));
    const QCommandLineOption secretOption(QStringLiteral("secret"),
                                          QStringLiteral("File with the secret of the access tokens; connections then need token=<hex HMAC-SHA256(secret, boardId:accountId)>."),
                                          QStringLiteral("file"));
    const QCommandLineOption certOption(QStringLiteral("cert"), QStringLiteral("PEM certificate: serve wss:// (needs --key)."), QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("PEM private key of --cert."), QStringLiteral("file"));
    const QCommandLineOption maxBytesOption(QStringLiteral("max-message-bytes"),
                                            QStringLiteral("Largest frame a participant may send; larger ones close its connection with 1009 (default: %1).")
                                                .arg(RelayOptions::kDefaultMaxMessageBytes),
                                            QStringLiteral("bytes"), QString::number(RelayOptions::kDefaultMaxMessageBytes));
    const QCommandLineOption pointerRateOption(QStringLiteral("pointer-rate"),
                                               QStringLiteral("Pointer positions per second and connection; more are dropped (default: %1).")
                                                   .arg(RelayOptions::kDefaultPointerRate),
                                               QStringLiteral("count"), QString::number(RelayOptions::kDefaultPointerRate));
    const QCommandLineOption actionRateOption(QStringLiteral("action-rate"),
                                              QStringLiteral("Item actions per second and connection, sustained (default: %1).")
                                                  .arg(RelayOptions::kDefaultActionRate),
                                              QStringLiteral("count"), QString::number(RelayOptions::kDefaultActionRate));
    const QCommandLineOption actionBurstOption(QStringLiteral("action-burst"),
                                               QStringLiteral("Item actions a connection may send at once above that rate; beyond it the connection closes with 1008 (default: %1).")
                                                   .arg(RelayOptions::kDefaultActionBurst),
                                               QStringLiteral("count"), QString::number(RelayOptions::kDefaultActionBurst));
    const QCommandLineOption batchOption(QStringLiteral("replay-batch"),
                                         QStringLiteral("Items per multi batch of a join answer (default: %1).").arg(RelayOptions::kDefaultReplayBatchItems),
                                         QStringLiteral("count"), QString::number(RelayOptions::kDefaultReplayBatchItems));
    // The bounds on what one participant may cost, each with its default.
    auto bound = [](const char* name, const QString& text, const char* valueName, qint64 fallback) {
        return QCommandLineOption(QLatin1String(name), QStringLiteral("%1 (default: %2).").arg(text).arg(fallback), QLatin1String(valueName),
                                  QString::number(fallback));
    };
    const QCommandLineOption byteRateOption = bound("byte-rate", QStringLiteral("Bytes per second a connection may send; beyond them (and a burst of one largest message) it closes with 1008"),
                                                    "bytes", RelayOptions::kDefaultByteRate);
    const QCommandLineOption joinsOption = bound("joins-per-minute", QStringLiteral("Joins per connection and minute; more close it with 1008"), "count",
                                                 RelayOptions::kDefaultJoinsPerMinute);
    const QCommandLineOption refusalsOption = bound("refusal-burst", QStringLiteral("Refused actions a connection may send at once (refilled at %1 a second); more close it with 1008").arg(RelayOptions::kRefusalRate),
                                                    "count", RelayOptions::kDefaultRefusalBurst);
    const QCommandLineOption perAccountOption = bound("connections-per-account", QStringLiteral("Connections one account may hold at once"), "count",
                                                      RelayOptions::kDefaultConnectionsPerAccount);
    const QCommandLineOption perAddressOption = bound("connections-per-address", QStringLiteral("Connections, handshakes included, from one address at once"), "count",
                                                      RelayOptions::kDefaultConnectionsPerAddress);
    const QCommandLineOption handshakeOption = bound("handshake-ms", QStringLiteral("Time a connection has to finish its WebSocket handshake"), "ms",
                                                     RelayOptions::kDefaultHandshakeMs);
    const QCommandLineOption boardItemsOption = bound("max-board-items", QStringLiteral("Items a board may hold; adds beyond are refused"), "count",
                                                      RelayOptions::kDefaultMaxBoardItems);
    const QCommandLineOption boardBytesOption = bound("max-board-bytes", QStringLiteral("Bytes of items a board may hold; adds and updates beyond are refused"),
                                                      "bytes", RelayOptions::kDefaultMaxBoardBytes);
    const QCommandLineOption backlogOption = bound("max-backlog-bytes", QStringLiteral("Bytes waiting to go to one connection, replays included; beyond them it closes with 1013"),
                                                   "bytes", RelayOptions::kDefaultMaxBacklogBytes);
    const QCommandLineOption adminPortOption(QStringLiteral("admin-port"),
                                             QStringLiteral("Serve GET /healthz and /metrics over plain HTTP on this port; 0 lets the system choose (default: none)."),
                                             QStringLiteral("port"));
    const QCommandLineOption adminListenOption(QStringLiteral("admin-listen"), QStringLiteral("Address of --admin-port (default: 127.0.0.1)."),
                                               QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption idleOption(QStringLiteral("board-idle-seconds"),
                                        QStringLiteral("Seconds a board without participants stays in memory; 0 unloads it at once (default: %1).")
                                            .arg(RelayOptions::kDefaultBoardIdleSeconds),
                                        QStringLiteral("seconds"), QString::number(RelayOptions::kDefaultBoardIdleSeconds));
    const QCommandLineOption logFormatOption(QStringLiteral("log-format"), QStringLiteral("text (default) or json: one JSON object per line."),
                                             QStringLiteral("format"), QStringLiteral("text"));
    parser.addOptions({ listenOption, portOption, dbOption, storeOption, secretOption, certOption, keyOption, maxBytesOption, pointerRateOption,
                        actionRateOption, actionBurstOption, batchOption, byteRateOption, joinsOption, refusalsOption, perAccountOption,
                        perAddressOption, handshakeOption, boardItemsOption, boardBytesOption, backlogOption, adminPortOption, adminListenOption,
                        idleOption, logFormatOption });
    parser.process(app);
    if (parser.value(logFormatOption) == QLatin1String("json")) {
        relay::installJsonLog();
    } else if (parser.value(logFormatOption) != QLatin1String("text")) {
        std::fprintf(stderr, "whiteboard-relay: --log-format takes text or json\n");
        return 2;
    }

    RelayOptions options;
    if (!positive(parser, maxBytesOption, &options.maxMessageBytes) || !positive(parser, pointerRateOption, &options.pointerRate)
        || !positive(parser, actionRateOption, &options.actionRate) || !positive(parser, actionBurstOption, &options.actionBurst)
        || !positive(parser, batchOption, &options.replayBatchItems) || !positive(parser, byteRateOption, &options.byteRate)
        || !positive(parser, joinsOption, &options.joinsPerMinute) || !positive(parser, refusalsOption, &options.refusalBurst)
        || !positive(parser, perAccountOption, &options.connectionsPerAccount) || !positive(parser, perAddressOption, &options.connectionsPerAddress)
        || !positive(parser, handshakeOption, &options.handshakeMs) || !positive(parser, boardItemsOption, &options.maxBoardItems)
        || !positive(parser, boardBytesOption, &options.maxBoardBytes) || !positive(parser, backlogOption, &options.maxBacklogBytes))
        return 2;
    bool idleOk = false;
    options.boardIdleSeconds = parser.value(idleOption).toInt(&idleOk);
    if (!idleOk || options.boardIdleSeconds < 0 || options.boardIdleSeconds > 86400 * 7) {
        std::fprintf(stderr, "whiteboard-relay: --board-idle-seconds needs a number of seconds up to a week\n");
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    const QHostAddress address(parser.value(listenOption));
    if (!portOk || port > 65535 || address.isNull()) {
        std::fprintf(stderr, "whiteboard-relay: bad --listen or --port\n");
        return 2;
    }
    if (parser.isSet(secretOption)) {
        QByteArray contents;
        if (!readFile(parser.value(secretOption), &contents))
            return 2;
        options.secret = relay::AccessToken::secretFromFile(contents);
        if (options.secret.isEmpty()) {
            std::fprintf(stderr, "whiteboard-relay: the secret file is empty\n");
            return 2;
        }
    }
    QSslConfiguration ssl;
    if (parser.isSet(certOption) || parser.isSet(keyOption)) {
        QByteArray cert, key;
        if (!parser.isSet(certOption) || !parser.isSet(keyOption)) {
            std::fprintf(stderr, "whiteboard-relay: --cert and --key go together\n");
            return 2;
        }
        if (!readFile(parser.value(certOption), &cert) || !readFile(parser.value(keyOption), &key))
            return 2;
        ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(QSslCertificate(cert, QSsl::Pem));
        QSslKey privateKey(key, QSsl::Rsa, QSsl::Pem);
        if (privateKey.isNull())
            privateKey = QSslKey(key, QSsl::Ec, QSsl::Pem);
        ssl.setPrivateKey(privateKey);
        if (ssl.localCertificate().isNull() || ssl.privateKey().isNull()) {
            std::fprintf(stderr, "whiteboard-relay: cannot use --cert/--key (PEM certificate and RSA or EC key expected)\n");
            return 2;
        }
    }

    std::unique_ptr<relay::BoardStore> store;
    QString storeName = parser.value(dbOption);
    if (parser.isSet(storeOption)) {
        const QUrl url(parser.value(storeOption));
        if (!relay::PostgresBoardStore::isPostgresUrl(url)) {
            std::fprintf(stderr, "whiteboard-relay: --store takes a postgresql:// URL\n");
            return 2;
        }
        store = std::make_unique<relay::PostgresBoardStore>(url);
        storeName = url.toDisplayString(QUrl::RemovePassword);
    } else {
        store = std::make_unique<relay::SqliteBoardStore>(storeName);
    }
    QString error;
    if (!store->open(&error)) {
        std::fprintf(stderr, "whiteboard-relay: cannot open %s: %s\n", qPrintable(storeName), qPrintable(error));
        return 1;
    }
    relay::RelayServer server(store.get(), options, ssl);
    if (!server.listen(address, quint16(port))) {
        std::fprintf(stderr, "whiteboard-relay: cannot listen on port %u: %s\n", port, qPrintable(server.errorString()));
        return 1;
    }
    std::unique_ptr<relay::AdminServer> admin;
    if (parser.isSet(adminPortOption)) {
        bool adminOk = false;
        const uint adminPort = parser.value(adminPortOption).toUInt(&adminOk);
        const QHostAddress adminAddress(parser.value(adminListenOption));
        admin = std::make_unique<relay::AdminServer>(&server);
        if (!adminOk || adminPort > 65535 || adminAddress.isNull() || !admin->listen(adminAddress, quint16(adminPort))) {
            std::fprintf(stderr, "whiteboard-relay: cannot serve --admin-port %s on %s: %s\n", qPrintable(parser.value(adminPortOption)),
                         qPrintable(parser.value(adminListenOption)), qPrintable(admin->errorString()));
            return 1;
        }
        std::printf("admin on http://%s:%u\n", qPrintable(adminAddress.toString()), unsigned(admin->port()));
    }
    std::printf("listening on %s\n", qPrintable(server.url()));
    std::fflush(stdout);

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 1;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        qCInfo(relay::lcRelay) << "signal" << int(byte) << ": closing";
        server.close();
        // Give the close frames a moment to leave; a peer that does not answer
        // is not waited for long.
        auto* drain = new QTimer(&app);
        QElapsedTimer waited;
        waited.start();
        QObject::connect(drain, &QTimer::timeout, &app, [&server, waited] {
            if (server.connectionCount() == 0 || waited.elapsed() > 2000)
                QCoreApplication::quit();
        });
        drain->start(20);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const int result = app.exec();
    store->close();
    qCInfo(relay::lcRelay) << "stopped";
    return result;
}
