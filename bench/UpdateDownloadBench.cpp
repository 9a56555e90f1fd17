// A signed update archive from a loopback server: downloaded, checked and unpacked by the updater, beside the same
// work by public tools in the same run (curl -o, a minimal libsodium check of the same signature, bsdtar -xf).
// Prints both times, their ratio and the updater's peak memory (it runs in a child process of its own, so the
// server's copy of the archive is not counted). The archive's size in MB: TESSARO_BENCH_UPDATE_MB (default 300).

#include "platform/URLTransfer.h"
#include "tests/update/LoopbackServer.h"
#include "update/MVUpdate.h"
#include "update/MVUpdateHost.h"
#include "update/MVUpdateProcesses.h"
#include "update/MVUpdateUnarchiver.h"
#include "update/MVUpdater.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

la_ssize_t appendToArray(archive*, void* context, const void* buffer, size_t length)
{
    static_cast<QByteArray*>(context)->append(static_cast<const char*>(buffer), qsizetype(length));
    return la_ssize_t(length);
}

// A tar of an application folder with files of incompressible bytes, `megabytes` in all.
QByteArray makeArchive(int megabytes)
{
    QByteArray out;
    out.reserve(qsizetype(megabytes + 1) << 20);
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_open(writer, &out, nullptr, appendToArray, nullptr);
    auto add = [&](const QByteArray& name, const QByteArray& data, bool folder) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.constData());
        archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, folder ? 0755 : 0644);
        archive_entry_set_size(entry, data.size());
        archive_write_header(writer, entry);
        if (!data.isEmpty())
            archive_write_data(writer, data.constData(), size_t(data.size()));
        archive_entry_free(entry);
    };
    add("Tessaro/", {}, true);
    add("Tessaro/Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                              "<string>org.tessaro.Tessaro</string></dict></plist>", false);
    std::mt19937_64 random(42);
    QByteArray block(16 << 20, Qt::Uninitialized);
    for (int file = 0; file * 16 < megabytes; ++file) {
        auto* words = reinterpret_cast<std::uint64_t*>(block.data());
        for (qsizetype i = 0; i < block.size() / 8; ++i)
            words[i] = random();
        add("Tessaro/lib/part" + QByteArray::number(file) + ".bin", block.left(qsizetype(std::min(16, megabytes - file * 16)) << 20), false);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

QByteArray sign(const QByteArray& data, const QByteArray& secretKey)
{
    crypto_sign_state state;
    crypto_sign_init(&state);
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(data.constData()), quint64(data.size()));
    QByteArray signature(crypto_sign_BYTES, 0);
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
    return signature;
}

// The minimal libsodium program's work: stream the file through the multi-part check.
bool sodiumCheck(const QString& path, const QByteArray& signature, const QByteArray& publicKey)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    crypto_sign_state state;
    crypto_sign_init(&state);
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (qint64 count; (count = file.read(block.data(), block.size())) > 0;)
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(block.constData()), quint64(count));
    QByteArray copy = signature;
    return crypto_sign_final_verify(&state, reinterpret_cast<unsigned char*>(copy.data()),
                                    reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

// The updater's side, in the child: download (with its check) and unpack. Exit 0 on success.
int runClient(const QString& bundle, const QString& url, const QString& into)
{
    int argc = 1;
    char name[] = "bench_UpdateDownloadBench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    platform::URLTransfer::setAllowsPlainHTTPToLoopback(true);
    MVUpdateHost::setSharedBundlePath(bundle);
    auto update = std::make_shared<MVUpdate>();
    update->setVersion(QStringLiteral("2"));
    update->setFileURL(QUrl(url));
    int status = 1;
    update->downloadWithProgress({}, [&](const platform::Error& error) {
        QString reason;
        if (error.isNull() && QDir().mkpath(into) && MVUpdateUnarchiver::extract(update->downloadPath(), into, {}, &reason))
            status = 0;
        else
            std::fprintf(stderr, "updater: %s %s\n", qPrintable(error.description()), qPrintable(reason));
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    // The peak of this program's own pages (wait4's figure would include the parent's, shared until exec).
    QFile self(QStringLiteral("/proc/self/status"));
    if (self.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : self.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                std::printf("%s\n", line.mid(6).trimmed().split(' ').value(0).constData());
    }
    return status;
}

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--client")
        return runClient(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    if (sodium_init() < 0)
        return 1;
    const int megabytes = std::max(1, std::atoi(qgetenv("TESSARO_BENCH_UPDATE_MB").isEmpty() ? "300" : qgetenv("TESSARO_BENCH_UPDATE_MB").constData()));
    QTemporaryDir work;
    const QString root = work.path();
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, 0), secretKey(crypto_sign_SECRETKEYBYTES, 0);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()), reinterpret_cast<unsigned char*>(secretKey.data()));
    const QByteArray archive = makeArchive(megabytes);
    const QByteArray signature = sign(archive, secretKey);
    testsupport::LoopbackServer server;
    server.answer("/T.tar", {200, "application/x-tar", archive});
    server.answer("/T.tar.sig", {200, "application/octet-stream", signature});
    const QString bundle = root + QStringLiteral("/host");
    QDir().mkpath(bundle);
    {
        QFile info(bundle + QStringLiteral("/Info.plist"));
        info.open(QIODevice::WriteOnly);
        info.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>org.tessaro.Tessaro"
                   "</string><key>MVUpdatePublicKey</key><string>" + publicKey.toBase64() + "</string></dict></plist>");
    }

    // Ours, in a child process with a private cache.
    QElapsedTimer timer;
    timer.start();
    // Spawned, not forked: a fork's copy of this process's pages would count in the child's peak.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
    int fds[2];
    if (::pipe(fds) != 0)
        return 1;
    const pid_t child = update::spawnProcess({QString::fromLocal8Bit(argv[0]), QStringLiteral("--client"), bundle,
                                              server.url(QStringLiteral("/T.tar")), root + QStringLiteral("/ours")},
                                             {}, true, false, fds[1]);
    ::close(fds[1]);
    if (child < 0)
        return 1;
    QByteArray said;
    char buffer[256];
    for (ssize_t count; (count = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, count);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const double ours = seconds(timer);
    const double peakMiB = said.trimmed().toDouble() / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the updater's side failed\n");
        return 1;
    }

    // The public tools on the same archive.
    timer.restart();
    const QString file = root + QStringLiteral("/curl.tar");
    const QString tools = QStringLiteral("curl -s -o '%1' '%2'").arg(file, server.url(QStringLiteral("/T.tar")));
    if (std::system(qPrintable(tools)) != 0)
        return 1;
    const double curlSeconds = seconds(timer);
    timer.restart();
    if (!sodiumCheck(file, signature, publicKey))
        return 1;
    const double sodiumSeconds = seconds(timer);
    timer.restart();
    QDir().mkpath(root + QStringLiteral("/bsdtar"));
    if (std::system(qPrintable(QStringLiteral("bsdtar -xf '%1' -C '%2'").arg(file, root + QStringLiteral("/bsdtar")))) != 0)
        return 1;
    const double bsdtarSeconds = seconds(timer);
    const double theirs = curlSeconds + sodiumSeconds + bsdtarSeconds;
    std::printf("update of %d MB: updater %.2f s (peak %.1f MiB); curl %.2f s + libsodium %.2f s + bsdtar %.2f s = %.2f s; "
                "ratio %.2f (target at most 1.2, peak under 64 MiB)\n",
                megabytes, ours, peakMiB, curlSeconds, sodiumSeconds, bsdtarSeconds, theirs, ours / theirs);
    return 0;
}
