#include "LoopbackServer.h"
#include "UpdateFixtures.h"
#include "platform/URLTransfer.h"
#include "tests/common/EventLoop.h"
#include "update/MVUpdate.h"
#include "update/MVUpdateHost.h"
#include "update/MVUpdater.h"
#include "update/MVUpdateProcesses.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using testsupport::Answer;
using testsupport::ArchiveFormat;
using testsupport::LoopbackServer;

// A host folder whose Info.plist holds the test's public key, and a server with a signed archive.
class UpdateDownload : public testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::privateHome();
        MVUpdater::Services services;
        services.schedulesChecks = false;
        MVUpdater::setSharedUpdater(std::make_unique<MVUpdater>(services));
        m_keys = testsupport::makeKeyPair();
        setHostKey(m_keys.publicKey);
        m_archive = testsupport::makeArchive(testsupport::fixtureApplicationEntries(QStringLiteral("415"), m_keys.publicKey,
                                                                                    m_folder.path() + QStringLiteral("/starts.log")),
                                             ArchiveFormat::TarGzip);
        serve("/T.tar.gz", m_archive, testsupport::signBytes(m_archive, m_keys.secretKey));
        QDir(cacheFolder()).removeRecursively();
    }
    void TearDown() override
    {
        MVUpdate::setMaximumDownloadBytes(std::int64_t(2) << 30);
        MVUpdateHost::setSharedBundlePath({});
        MVUpdater::setSharedUpdater(nullptr);
    }

    void setHostKey(const QByteArray& key)
    {
        ASSERT_TRUE(testsupport::writeFile(m_folder.path() + QStringLiteral("/host/Info.plist"),
                                           testsupport::infoPlistBytes(QStringLiteral("410"), key)));
        MVUpdateHost::setSharedBundlePath(m_folder.path() + QStringLiteral("/host"));
    }
    void serve(const QByteArray& path, const QByteArray& archive, const QByteArray& signature,
               const QByteArray& contentType = "application/octet-stream")
    {
        m_server.answer(path, {200, contentType, archive});
        if (!signature.isNull())
            m_server.answer(path + ".sig", {200, "application/octet-stream", signature});
    }
    static QString cacheFolder() { return MVUpdater::sharedUpdater().updateCacheDirectoryFilePath(); }

    struct Outcome {
        bool ended = false;
        platform::Error error;
        std::vector<double> progress;
    };
    Outcome download(const std::shared_ptr<MVUpdate>& update)
    {
        Outcome outcome;
        update->downloadWithProgress([&](double value) { outcome.progress.push_back(value); },
                                     [&](const platform::Error& error) {
                                         outcome.ended = true;
                                         outcome.error = error;
                                     });
        EXPECT_TRUE(testsupport::spinUntil([&] { return outcome.ended; }, 20000));
        return outcome;
    }
    std::shared_ptr<MVUpdate> updateFor(const QByteArray& path)
    {
        auto update = std::make_shared<MVUpdate>();
        update->setVersion(QStringLiteral("415"));
        update->setFileURL(QUrl(m_server.url(QString::fromLatin1(path))));
        return update;
    }
    static QStringList cacheEntries() { return QDir(cacheFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    QTemporaryDir m_folder;
    LoopbackServer m_server;
    testsupport::KeyPair m_keys;
    QByteArray m_archive;
};

TEST_F(UpdateDownload, ASignedArchiveLandsInThePrivateCacheUnderItsBuild)
{
    const auto update = updateFor("/T.tar.gz");
    const Outcome outcome = download(update);
    ASSERT_TRUE(outcome.error.isNull()) << outcome.error.description().toStdString();
    EXPECT_TRUE(update->isDownloaded());
    EXPECT_FALSE(update->isDownloading());
    EXPECT_EQ(update->downloadProgress(), 1.0);
    EXPECT_EQ(update->downloadPath(), cacheFolder() + QStringLiteral("/T - 415.tar.gz"));
    EXPECT_EQ(testsupport::readFile(update->downloadPath()), m_archive);
    EXPECT_EQ(QFileInfo(cacheFolder()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_EQ(outcome.progress.back(), 1.0);
    // A second call once downloaded calls nothing.
    bool called = false;
    update->downloadWithProgress([&](double) { called = true; }, [&](const platform::Error&) { called = true; });
    testsupport::spinUntil([] { return false; }, 100);
    EXPECT_FALSE(called);
}

struct BadCase {
    const char* name;
    enum Fault { BadSignature, OtherKey, NoSignature, ChangedAfterSigning, NoKeyInHost, Base64OfOtherKey } fault;
};

void PrintTo(const BadCase& c, std::ostream* out)
{
    *out << c.name;
}

class UncheckedDownloads : public UpdateDownload, public testing::WithParamInterface<BadCase> {};

TEST_P(UncheckedDownloads, LeaveNothingAndEndInTheVerificationError)
{
    QByteArray archive = m_archive;
    QByteArray signature = testsupport::signBytes(m_archive, m_keys.secretKey);
    switch (GetParam().fault) {
    case BadCase::BadSignature:
        signature[10] = char(signature[10] ^ 0x40);
        break;
    case BadCase::OtherKey:
        signature = testsupport::signBytes(m_archive, testsupport::makeKeyPair().secretKey);
        break;
    case BadCase::Base64OfOtherKey:
        signature = testsupport::signBytes(m_archive, testsupport::makeKeyPair().secretKey).toBase64() + "\n";
        break;
    case BadCase::NoSignature:
        signature = QByteArray();
        break;
    case BadCase::ChangedAfterSigning:
        archive[archive.size() / 2] = char(archive[archive.size() / 2] ^ 1);
        break;
    case BadCase::NoKeyInHost:
        setHostKey({});
        break;
    }
    serve("/bad.tar.gz", archive, signature);
    const auto update = updateFor("/bad.tar.gz");
    const Outcome outcome = download(update);
    EXPECT_EQ(outcome.error.domain(), MVUpdaterErrorDomain);
    EXPECT_EQ(outcome.error.code(), 0);
    EXPECT_EQ(outcome.error.localizedDescription(), QStringLiteral("The update failed verification."));
    EXPECT_FALSE(update->isDownloaded());
    EXPECT_TRUE(update->downloadPath().isEmpty());
    EXPECT_TRUE(cacheEntries().isEmpty()) << cacheEntries().join(QLatin1Char(',')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, UncheckedDownloads,
                         testing::Values(BadCase{"BadSignature", BadCase::BadSignature},
                                         BadCase{"OtherKey", BadCase::OtherKey},
                                         BadCase{"Base64OfOtherKey", BadCase::Base64OfOtherKey},
                                         BadCase{"NoSignature", BadCase::NoSignature},
                                         BadCase{"ChangedAfterSigning", BadCase::ChangedAfterSigning},
                                         BadCase{"NoKeyInHost", BadCase::NoKeyInHost}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateDownload, ABase64SignatureFileVerifies)
{
    serve("/b64.tar.gz", m_archive, testsupport::signBytes(m_archive, m_keys.secretKey).toBase64() + "\n");
    EXPECT_TRUE(download(updateFor("/b64.tar.gz")).error.isNull());
}

TEST_F(UpdateDownload, ACutTransferFailsAndLeavesNoFile)
{
    Answer cut{200, "application/octet-stream", m_archive};
    cut.cutAfterBytes = m_archive.size() / 2;
    m_server.answer("/cut.tar.gz", cut);
    m_server.answer("/cut.tar.gz.sig", {200, "application/octet-stream", testsupport::signBytes(m_archive, m_keys.secretKey)});
    const auto update = updateFor("/cut.tar.gz");
    const Outcome outcome = download(update);
    EXPECT_EQ(outcome.error.domain(), platform::NSURLErrorDomain);
    EXPECT_EQ(outcome.error.code(), platform::kURLErrorNetworkConnectionLost);
    EXPECT_TRUE(cacheEntries().isEmpty());
}

TEST_F(UpdateDownload, AMissingArchiveGivesTheWebsiteText)
{
    m_server.answer("/gone.tar.gz.sig", {200, "application/octet-stream", testsupport::signBytes(m_archive, m_keys.secretKey)});
    m_server.answer("/gone.tar.gz", {410, "text/html", "<html>gone</html>"});
    const Outcome outcome = download(updateFor("/gone.tar.gz"));
    EXPECT_EQ(outcome.error.domain(), platform::NSURLErrorDomain);
    EXPECT_EQ(outcome.error.code(), platform::kURLErrorFileDoesNotExist);
    EXPECT_EQ(outcome.error.localizedDescription(), QStringLiteral("The update could not be downloaded."));
    EXPECT_TRUE(outcome.error.localizedRecoverySuggestion().startsWith(QStringLiteral("The file at the URL")));
    EXPECT_TRUE(cacheEntries().isEmpty()) << "an error page is never saved";
}

TEST_F(UpdateDownload, PastTheSizeCapNothingIsKept)
{
    MVUpdate::setMaximumDownloadBytes(m_archive.size() - 1);
    Answer noLength{200, "application/octet-stream", m_archive};
    noLength.sendLength = false;
    m_server.answer("/big.tar.gz", noLength);
    m_server.answer("/big.tar.gz.sig", {200, "application/octet-stream", testsupport::signBytes(m_archive, m_keys.secretKey)});
    const Outcome outcome = download(updateFor("/big.tar.gz"));
    EXPECT_EQ(outcome.error.code(), platform::kURLErrorDataLengthExceedsMaximum);
    EXPECT_TRUE(cacheEntries().isEmpty());
}

TEST_F(UpdateDownload, GzipWithoutALengthIsStoredAsSent)
{
    Answer gzip{200, "application/x-gzip", m_archive};
    gzip.sendLength = false;
    m_server.answer("/App.tar.gz.txt", gzip);
    m_server.answer("/App.tar.gz.txt.sig", {200, "application/octet-stream", testsupport::signBytes(m_archive, m_keys.secretKey)});
    const auto update = updateFor("/App.tar.gz.txt");
    std::uint64_t sizeSeen = 0;
    const auto token = update->addObserver([&] {
        if (update->isDownloading())
            sizeSeen = std::max(sizeSeen, update->downloadSize());
    });
    const Outcome outcome = download(update);
    update->removeObserver(token);
    ASSERT_TRUE(outcome.error.isNull()) << outcome.error.description().toStdString();
    EXPECT_EQ(QFileInfo(update->downloadPath()).fileName(), QStringLiteral("App - 415.tar.gz"));
    EXPECT_EQ(testsupport::readFile(update->downloadPath()), m_archive);
    EXPECT_EQ(sizeSeen, UINT64_MAX);
}

TEST_F(UpdateDownload, ACompleteCachedFileIsReusedOnlyWhenItVerifies)
{
    const auto first = updateFor("/T.tar.gz");
    ASSERT_TRUE(download(first).error.isNull());
    const qsizetype requestsBefore = m_server.requests().size();
    const auto again = updateFor("/T.tar.gz");
    ASSERT_TRUE(download(again).error.isNull());
    // The signature and the headers of the archive were fetched; the transfer stopped there.
    EXPECT_EQ(m_server.requests().size(), requestsBefore + 2);
    // A same-size file with other bytes is fetched anew.
    QByteArray other = m_archive;
    other[5] = char(other[5] ^ 1);
    ASSERT_TRUE(testsupport::writeFile(again->downloadPath(), other));
    const auto third = updateFor("/T.tar.gz");
    ASSERT_TRUE(download(third).error.isNull());
    EXPECT_EQ(testsupport::readFile(third->downloadPath()), m_archive);
}

TEST_F(UpdateDownload, FileNames)
{
    EXPECT_EQ(MVUpdate::downloadFileName(QStringLiteral("App.zip.txt"), QStringLiteral("1234")), QStringLiteral("App - 1234.zip"));
    EXPECT_EQ(MVUpdate::downloadFileName(QStringLiteral("App.zip"), QStringLiteral("1234")), QStringLiteral("App - 1234.zip"));
    EXPECT_EQ(MVUpdate::downloadFileName(QStringLiteral("../../App.tgz"), QStringLiteral("1/2")), QStringLiteral("App - 1_2.tgz"));
    // Both endings of a tar archive stay together, so that the name still says how to unpack it.
    EXPECT_EQ(MVUpdate::downloadFileName(QStringLiteral("App.TAR.GZ"), QStringLiteral("7")), QStringLiteral("App - 7.TAR.GZ"));
    EXPECT_EQ(MVUpdate::downloadFileName(QStringLiteral("App.tar.bz.txt"), QStringLiteral("7")), QStringLiteral("App - 7.tar.bz"));
}

TEST_F(UpdateDownload, ACancelEndsWithoutAnError)
{
    Answer silent;
    silent.silent = true;
    m_server.answer("/slow.tar.gz", silent);
    m_server.answer("/slow.tar.gz.sig", {200, "application/octet-stream", testsupport::signBytes(m_archive, m_keys.secretKey)});
    const auto update = updateFor("/slow.tar.gz");
    Outcome outcome;
    update->downloadWithProgress({}, [&](const platform::Error& error) {
        outcome.ended = true;
        outcome.error = error;
    });
    testsupport::spinUntil([&] { return m_server.requests().size() >= 2; }, 5000);
    update->cancelDownload();
    ASSERT_TRUE(testsupport::spinUntil([&] { return outcome.ended; }, 10000));
    EXPECT_TRUE(outcome.error.isNull());
    EXPECT_FALSE(update->isDownloaded());
    EXPECT_TRUE(cacheEntries().isEmpty());
}

TEST_F(UpdateDownload, AFullDiskFailsWithItsErrorAndLeavesNoPartialFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small file system of the test's own needs root";
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    const QString small = m_folder.path() + QStringLiteral("/small");
    ASSERT_TRUE(QDir().mkpath(small));
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=64k"), 0);
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(small));
    const QByteArray big = QByteArray(256 * 1024, 'x');
    serve("/big.tar", big, testsupport::signBytes(big, m_keys.secretKey));
    const Outcome outcome = download(updateFor("/big.tar"));
    EXPECT_EQ(outcome.error.code(), platform::kURLErrorCannotWriteToFile);
    const auto underlying = outcome.error.underlyingError();
    ASSERT_TRUE(underlying);
    EXPECT_EQ(underlying->code(), ENOSPC);
    EXPECT_TRUE(cacheEntries().isEmpty());
    qputenv("XDG_CACHE_HOME", saved);
    ::umount(QFile::encodeName(small).constData());
}

}  // namespace

namespace {

// A TLS server of the test's own (openssl s_server) with a certificate made here, which nobody trusts.
class UntrustedServer
{
public:
    UntrustedServer()
    {
        const QString key = m_folder.path() + QStringLiteral("/key.pem");
        const QString certificate = m_folder.path() + QStringLiteral("/certificate.pem");
        const int made = std::system(qPrintable(QStringLiteral("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 "
                                                               "-days 1 -keyout '%1' -out '%2' >/dev/null 2>&1").arg(key, certificate)));
        if (made != 0)
            return;
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::close(probe);
        m_pid = update::spawnProcess({QStringLiteral("/usr/bin/openssl"), QStringLiteral("s_server"), QStringLiteral("-quiet"),
                                      QStringLiteral("-www"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                                      QStringLiteral("-cert"), certificate, QStringLiteral("-key"), key},
                                     {}, true, false);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int client = ::socket(AF_INET, SOCK_STREAM, 0);
            const bool up = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(client);
            if (up)
                return;
            ::usleep(50000);
        }
    }
    ~UntrustedServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool isRunning() const { return m_pid > 0; }
    QString url(const QString& path) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path); }

private:
    QTemporaryDir m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
};

TEST_F(UpdateDownload, AnUntrustedCertificateGivesItsTextAndKeepsItsCode)
{
    UntrustedServer server;
    ASSERT_TRUE(server.isRunning());
    platform::URLTransferRequest request;
    request.url = QUrl(server.url(QStringLiteral("/feed")));
    platform::Error transferError;
    EXPECT_FALSE(platform::URLTransfer::fetch(request, nullptr, nullptr, &transferError));
    EXPECT_EQ(transferError.code(), platform::kURLErrorServerCertificateUntrusted);

    auto update = std::make_shared<MVUpdate>();
    update->setVersion(QStringLiteral("415"));
    update->setFileURL(QUrl(server.url(QStringLiteral("/T.tar.gz"))));
    const Outcome outcome = download(update);
    EXPECT_EQ(outcome.error.domain(), platform::NSURLErrorDomain);
    EXPECT_EQ(outcome.error.code(), platform::kURLErrorServerCertificateUntrusted);
    EXPECT_EQ(outcome.error.localizedDescription(), QStringLiteral("The update could not be downloaded."));
    EXPECT_EQ(outcome.error.localizedRecoverySuggestion(),
              QStringLiteral("The certificate for the server is invalid and poses a security risk. Please download the "
                             "update directly from the website."));
    EXPECT_TRUE(cacheEntries().isEmpty());
}

}  // namespace
