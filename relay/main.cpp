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

// The command line: every option with its help and default.
struct CommandLine
{
    using RelayOptions = relay::RelayOptions;

    static QCommandLineOption bound(const char* name, const QString& text, const char* valueName, qint64 fallback)
    {
        return QCommandLineOption(QLatin1String(name), QStringLiteral("%1 (default: %2).").arg(text).arg(fallback), QLatin1String(valueName),
                                  QString::number(fallback));
    }

    const QCommandLineOption listen = QCommandLineOption(QStringLiteral("listen"), QStringLiteral("Address to listen on (default: every address)."),
                                          QStringLiteral("address"), QStringLiteral("0.0.0.0"));
    const QCommandLineOption port = QCommandLineOption(QStringLiteral("port"), QStringLiteral("Port to listen on; 0 lets the system choose (default: 8765)."),
                                        QStringLiteral("port"), QStringLiteral("8765"));
    const QCommandLineOption db = QCommandLineOption(QStringLiteral("db"), QStringLiteral("SQLite file of the boards (default: boards.sqlite)."),
                                      QStringLiteral("file"), QStringLiteral("boards.sqlite"));
    const QCommandLineOption store = QCommandLineOption(QStringLiteral("store"),
                                         QStringLiteral("Keep the boards in PostgreSQL instead of --db, shared with every relay node on the same database: "
                                                        "postgresql://USER[:PASSWORD]@HOST[:PORT]/DB, or postgresql://USER@/DB?host=/socket/dir."),
                                         QStringLiteral("url"));
    const QCommandLineOption secret = QCommandLineOption(QStringLiteral("secret"),
                                          QStringLiteral("File with the secret of the access tokens; connections then need token=<hex HMAC-SHA256(secret, boardId:accountId)>."),
                                          QStringLiteral("file"));
    const QCommandLineOption cert = QCommandLineOption(QStringLiteral("cert"), QStringLiteral("PEM certificate: serve wss:// (needs --key)."), QStringLiteral("file"));
    const QCommandLineOption key = QCommandLineOption(QStringLiteral("key"), QStringLiteral("PEM private key of --cert."), QStringLiteral("file"));
    const QCommandLineOption maxBytes = QCommandLineOption(QStringLiteral("max-message-bytes"),
                                            QStringLiteral("Largest frame a participant may send; larger ones close its connection with 1009 (default: %1).")
                                                .arg(RelayOptions::kDefaultMaxMessageBytes),
                                            QStringLiteral("bytes"), QString::number(RelayOptions::kDefaultMaxMessageBytes));
    const QCommandLineOption pointerRate = QCommandLineOption(QStringLiteral("pointer-rate"),
                                               QStringLiteral("Pointer positions per second and connection; more are dropped (default: %1).")
                                                   .arg(RelayOptions::kDefaultPointerRate),
                                               QStringLiteral("count"), QString::number(RelayOptions::kDefaultPointerRate));
    const QCommandLineOption actionRate = QCommandLineOption(QStringLiteral("action-rate"),
                                              QStringLiteral("Item actions per second and connection, sustained (default: %1).")
                                                  .arg(RelayOptions::kDefaultActionRate),
                                              QStringLiteral("count"), QString::number(RelayOptions::kDefaultActionRate));
    const QCommandLineOption actionBurst = QCommandLineOption(QStringLiteral("action-burst"),
                                               QStringLiteral("Item actions a connection may send at once above that rate; beyond it the connection closes with 1008 (default: %1).")
                                                   .arg(RelayOptions::kDefaultActionBurst),
                                               QStringLiteral("count"), QString::number(RelayOptions::kDefaultActionBurst));
    const QCommandLineOption batch = QCommandLineOption(QStringLiteral("replay-batch"),
                                         QStringLiteral("Items per multi batch of a join answer (default: %1).").arg(RelayOptions::kDefaultReplayBatchItems),
                                         QStringLiteral("count"), QString::number(RelayOptions::kDefaultReplayBatchItems));
    // The bounds on what one participant may cost, each with its default.
    const QCommandLineOption byteRate = bound("byte-rate", QStringLiteral("Bytes per second a connection may send; beyond them (and a burst of one largest message) it closes with 1008"),
                                                    "bytes", RelayOptions::kDefaultByteRate);
    const QCommandLineOption joins = bound("joins-per-minute", QStringLiteral("Joins per connection and minute; more close it with 1008"), "count",
                                                 RelayOptions::kDefaultJoinsPerMinute);
    const QCommandLineOption refusals = bound("refusal-burst", QStringLiteral("Refused actions a connection may send at once (refilled at %1 a second); more close it with 1008").arg(RelayOptions::kRefusalRate),
                                                    "count", RelayOptions::kDefaultRefusalBurst);
    const QCommandLineOption perAccount = bound("connections-per-account", QStringLiteral("Connections one account may hold at once"), "count",
                                                      RelayOptions::kDefaultConnectionsPerAccount);
    const QCommandLineOption perAddress = bound("connections-per-address", QStringLiteral("Connections, handshakes included, from one address at once"), "count",
                                                      RelayOptions::kDefaultConnectionsPerAddress);
    const QCommandLineOption handshake = bound("handshake-ms", QStringLiteral("Time a connection has to finish its WebSocket handshake"), "ms",
                                                     RelayOptions::kDefaultHandshakeMs);
    const QCommandLineOption boardItems = bound("max-board-items", QStringLiteral("Items a board may hold; adds beyond are refused"), "count",
                                                      RelayOptions::kDefaultMaxBoardItems);
    const QCommandLineOption boardBytes = bound("max-board-bytes", QStringLiteral("Bytes of items a board may hold; adds and updates beyond are refused"),
                                                      "bytes", RelayOptions::kDefaultMaxBoardBytes);
    const QCommandLineOption backlog = bound("max-backlog-bytes", QStringLiteral("Bytes waiting to go to one connection, replays included; beyond them it closes with 1013"),
                                                   "bytes", RelayOptions::kDefaultMaxBacklogBytes);
    const QCommandLineOption adminPort = QCommandLineOption(QStringLiteral("admin-port"),
                                             QStringLiteral("Serve GET /healthz and /metrics over plain HTTP on this port; 0 lets the system choose (default: none)."),
                                             QStringLiteral("port"));
    const QCommandLineOption adminListen = QCommandLineOption(QStringLiteral("admin-listen"), QStringLiteral("Address of --admin-port (default: 127.0.0.1)."),
                                               QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption idle = QCommandLineOption(QStringLiteral("board-idle-seconds"),
                                        QStringLiteral("Seconds a board without participants stays in memory; 0 unloads it at once (default: %1).")
                                            .arg(RelayOptions::kDefaultBoardIdleSeconds),
                                        QStringLiteral("seconds"), QString::number(RelayOptions::kDefaultBoardIdleSeconds));
    const QCommandLineOption logFormat = QCommandLineOption(QStringLiteral("log-format"), QStringLiteral("text (default) or json: one JSON object per line."),
                                             QStringLiteral("format"), QStringLiteral("text"));

    QCommandLineParser parser;

    CommandLine()
    {
        parser.setApplicationDescription(QStringLiteral("Relays whiteboard messages between the participants of each board and keeps every board."));
        parser.addHelpOption();
        parser.addOptions({ listen, port, db, store, secret, cert, key, maxBytes, pointerRate, actionRate, actionBurst, batch, byteRate, joins,
                            refusals, perAccount, perAddress, handshake, boardItems, boardBytes, backlog, adminPort, adminListen, idle, logFormat });
    }

    bool isSet(const QCommandLineOption& option) const { return parser.isSet(option); }
    QString value(const QCommandLineOption& option) const { return parser.value(option); }
};

// Each limit a positive number; false, with a line on stderr, otherwise.
bool readLimits(const CommandLine& line, relay::RelayOptions* options)
{
    const QCommandLineParser& parser = line.parser;
    if (!positive(parser, line.maxBytes, &options->maxMessageBytes) || !positive(parser, line.pointerRate, &options->pointerRate)
        || !positive(parser, line.actionRate, &options->actionRate) || !positive(parser, line.actionBurst, &options->actionBurst)
        || !positive(parser, line.batch, &options->replayBatchItems) || !positive(parser, line.byteRate, &options->byteRate)
        || !positive(parser, line.joins, &options->joinsPerMinute) || !positive(parser, line.refusals, &options->refusalBurst)
        || !positive(parser, line.perAccount, &options->connectionsPerAccount) || !positive(parser, line.perAddress, &options->connectionsPerAddress)
        || !positive(parser, line.handshake, &options->handshakeMs) || !positive(parser, line.boardItems, &options->maxBoardItems)
        || !positive(parser, line.boardBytes, &options->maxBoardBytes) || !positive(parser, line.backlog, &options->maxBacklogBytes))
        return false;
    bool idleOk = false;
    options->boardIdleSeconds = line.value(line.idle).toInt(&idleOk);
    if (!idleOk || options->boardIdleSeconds < 0 || options->boardIdleSeconds > 86400 * 7) {
        std::fprintf(stderr, "whiteboard-relay: --board-idle-seconds needs a number of seconds up to a week\n");
        return false;
    }
    if (line.isSet(line.secret)) {
        QByteArray contents;
        if (!readFile(line.value(line.secret), &contents))
            return false;
        options->secret = relay::AccessToken::secretFromFile(contents);
        if (options->secret.isEmpty()) {
            std::fprintf(stderr, "whiteboard-relay: the secret file is empty\n");
            return false;
        }
    }
    return true;
}

// The TLS set-up of --cert and --key; a null configuration without them.
bool readTls(const CommandLine& line, QSslConfiguration* ssl)
{
    if (!line.isSet(line.cert) && !line.isSet(line.key))
        return true;
    QByteArray cert, key;
    if (!line.isSet(line.cert) || !line.isSet(line.key)) {
        std::fprintf(stderr, "whiteboard-relay: --cert and --key go together\n");
        return false;
    }
    if (!readFile(line.value(line.cert), &cert) || !readFile(line.value(line.key), &key))
        return false;
    *ssl = QSslConfiguration::defaultConfiguration();
    ssl->setLocalCertificate(QSslCertificate(cert, QSsl::Pem));
    QSslKey privateKey(key, QSsl::Rsa, QSsl::Pem);
    if (privateKey.isNull())
        privateKey = QSslKey(key, QSsl::Ec, QSsl::Pem);
    ssl->setPrivateKey(privateKey);
    if (ssl->localCertificate().isNull() || ssl->privateKey().isNull()) {
        std::fprintf(stderr, "whiteboard-relay: cannot use --cert/--key (PEM certificate and RSA or EC key expected)\n");
        return false;
    }
    return true;
}

// The store of --store or --db, open; null, with a line on stderr, when it cannot be.
std::unique_ptr<relay::BoardStore> openStore(const CommandLine& line, int* exitCode)
{
    std::unique_ptr<relay::BoardStore> store;
    QString storeName = line.value(line.db);
    if (line.isSet(line.store)) {
        const QUrl url(line.value(line.store));
        if (!relay::PostgresBoardStore::isPostgresUrl(url)) {
            std::fprintf(stderr, "whiteboard-relay: --store takes a postgresql:// URL\n");
            *exitCode = 2;
            return nullptr;
        }
        store = std::make_unique<relay::PostgresBoardStore>(url);
        storeName = url.toDisplayString(QUrl::RemovePassword);
    } else {
        store = std::make_unique<relay::SqliteBoardStore>(storeName);
    }
    QString error;
    if (!store->open(&error)) {
        std::fprintf(stderr, "whiteboard-relay: cannot open %s: %s\n", qPrintable(storeName), qPrintable(error));
        *exitCode = 1;
        return nullptr;
    }
    return store;
}

// The admin endpoint of --admin-port, listening; null without the option.
bool startAdmin(const CommandLine& line, relay::RelayServer* server, std::unique_ptr<relay::AdminServer>* admin)
{
    if (!line.isSet(line.adminPort))
        return true;
    bool adminOk = false;
    const uint adminPort = line.value(line.adminPort).toUInt(&adminOk);
    const QHostAddress adminAddress(line.value(line.adminListen));
    *admin = std::make_unique<relay::AdminServer>(server);
    if (!adminOk || adminPort > 65535 || adminAddress.isNull() || !(*admin)->listen(adminAddress, quint16(adminPort))) {
        std::fprintf(stderr, "whiteboard-relay: cannot serve --admin-port %s on %s: %s\n", qPrintable(line.value(line.adminPort)),
                     qPrintable(line.value(line.adminListen)), qPrintable((*admin)->errorString()));
        return false;
    }
    std::printf("admin on http://%s:%u\n", qPrintable(adminAddress.toString()), unsigned((*admin)->port()));
    return true;
}

// SIGINT and SIGTERM close the server, give the close frames a moment to
// leave and end the event loop.
bool closeOnSignals(QCoreApplication& app, relay::RelayServer& server)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return false;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, &server] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        qCInfo(relay::lcRelay) << "signal" << int(byte) << ": closing";
        server.close();
        // A peer that does not answer is not waited for long.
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
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("whiteboard-relay"));
    if (qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN"))
        qSetMessagePattern(QStringLiteral("%{time yyyy-MM-ddThh:mm:ss.zzz} %{category} %{type}: %{message}"));

    CommandLine line;
    line.parser.process(app);
    if (line.value(line.logFormat) == QLatin1String("json")) {
        relay::installJsonLog();
    } else if (line.value(line.logFormat) != QLatin1String("text")) {
        std::fprintf(stderr, "whiteboard-relay: --log-format takes text or json\n");
        return 2;
    }
    relay::RelayOptions options;
    QSslConfiguration ssl;
    if (!readLimits(line, &options) || !readTls(line, &ssl))
        return 2;
    bool portOk = false;
    const uint port = line.value(line.port).toUInt(&portOk);
    const QHostAddress address(line.value(line.listen));
    if (!portOk || port > 65535 || address.isNull()) {
        std::fprintf(stderr, "whiteboard-relay: bad --listen or --port\n");
        return 2;
    }

    int exitCode = 0;
    const std::unique_ptr<relay::BoardStore> store = openStore(line, &exitCode);
    if (!store)
        return exitCode;
    relay::RelayServer server(store.get(), options, ssl);
    if (!server.listen(address, quint16(port))) {
        std::fprintf(stderr, "whiteboard-relay: cannot listen on port %u: %s\n", port, qPrintable(server.errorString()));
        return 1;
    }
    std::unique_ptr<relay::AdminServer> admin;
    if (!startAdmin(line, &server, &admin))
        return 1;
    std::printf("listening on %s\n", qPrintable(server.url()));
    std::fflush(stdout);
    if (!closeOnSignals(app, server))
        return 1;

    const int result = app.exec();
    store->close();
    qCInfo(relay::lcRelay) << "stopped";
    return result;
}
