#include "XRExportManagerTestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

using exporttest::FinishNotifications;
using exporttest::Recording;
using exporttest::RecordingObserver;

namespace {

class FakeWorker : public XRExportWorker
{
public:
    int cancels = 0;
    void cancelExporting() override { ++cancels; }
};

// A runner that starts nothing: the test ends its exports through doneExporting(), as a worker would.
class FakeRunner : public XRExportManager
{
public:
    bool failSetup = false;
    std::map<QString, platform::Error> failBegin;  // by record identifier
    QStringList begun;
    QStringList finalized;

    bool setupExport(const std::shared_ptr<XRExport>& record, platform::Error* error) override
    {
        if (failSetup)
            return platform::fail(error, platform::Error(QStringLiteral("Test"), 42));
        record->setExporter(std::make_shared<FakeWorker>());
        return true;
    }
    bool beginExport(const std::shared_ptr<XRExport>& record, platform::Error* error) override
    {
        begun << record->exportIdentifier();
        if (auto it = failBegin.find(record->exportIdentifier()); it != failBegin.end())
            return platform::fail(error, it->second);
        return true;
    }
    void finalizeMovieExport(const std::shared_ptr<XRExport>& record) override
    {
        finalized << record->exportIdentifier();
    }
};

class XRExportManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        exporttest::ensureCoreApplication();
        observer->nameOf = [this](const std::shared_ptr<XRExport>& r) { return nameOf(r); };
        manager->addObserver(observer);
    }

    std::shared_ptr<XRExport> queue(const Recording& recording, const QString& name)
    {
        platform::Error error;
        auto record = manager->beginExportingMovie(recording.movie(), recording.destination(name + QStringLiteral(".mp4")),
                                                   exporttest::someOptions(), &error);
        EXPECT_TRUE(record);
        if (record)
            names[record->exportIdentifier()] = name;
        return record;
    }
    // The destination's base name, which the test chose.
    static QString nameOf(const std::shared_ptr<XRExport>& record)
    {
        return QFileInfo(record->destinationURL().toLocalFile()).completeBaseName();
    }
    QStringList begunNames() const
    {
        QStringList out;
        for (const QString& id : manager->begun)
            out << names.at(id);
        return out;
    }

    Recording first{1};
    Recording second{2};
    std::shared_ptr<FakeRunner> manager = std::make_shared<FakeRunner>();
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
    std::map<QString, QString> names;
};

}  // namespace

// Two run at once, in the order they were queued across recordings; each end lets the next one start.
TEST_F(XRExportManagerTest, RunsTwoAtOnceInQueueOrder)
{
    auto a = queue(first, QStringLiteral("a"));
    auto b = queue(second, QStringLiteral("b"));
    auto c = queue(first, QStringLiteral("c"));
    auto d = queue(second, QStringLiteral("d"));
    EXPECT_EQ(begunNames(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(a->status(), XRExport::StatusExporting);
    EXPECT_GT(a->startTime(), 0.0);
    EXPECT_EQ(c->status(), XRExport::StatusQueued);
    EXPECT_EQ(c->startTime(), 0.0);
    EXPECT_EQ(manager->numberOfMoviesBeingExported(), 4);

    manager->doneExporting(b, {});
    EXPECT_EQ(begunNames(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    manager->doneExporting(a, {});
    EXPECT_EQ(begunNames().last(), QStringLiteral("d"));
    EXPECT_EQ(a->status(), XRExport::StatusDone);
    EXPECT_EQ(manager->numberOfMoviesBeingExported(), 2);
    EXPECT_FALSE(manager->exportWithIdentifier(a->exportIdentifier()));
    EXPECT_EQ(manager->exportWithIdentifier(c->exportIdentifier()), c);
    EXPECT_EQ(manager->allExports().size(), 2u);
    EXPECT_EQ(manager->finalized.size(), 2);
}

// A failed begin ends its record at once with its error (observers hear added, removed, finished; the
// notification carries the error) and frees the place for the next.
TEST_F(XRExportManagerTest, FailedBeginFinishesTheRecordAndStartsTheNext)
{
    FinishNotifications notifications;
    auto a = queue(first, QStringLiteral("a"));
    auto b = queue(second, QStringLiteral("b"));
    auto e = queue(first, QStringLiteral("e"));
    manager->failBegin[e->exportIdentifier()] = platform::Error(QStringLiteral("Test"), -1901);
    auto f = queue(second, QStringLiteral("f"));

    manager->doneExporting(a, {});
    EXPECT_EQ(e->status(), XRExport::StatusDone);
    EXPECT_EQ(f->status(), XRExport::StatusExporting);
    EXPECT_EQ(begunNames(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("e"), QStringLiteral("f")}));
    const QStringList ofE = observer->events.filter(QRegularExpression(QStringLiteral(" e( |$)")));
    EXPECT_EQ(ofE, (QStringList{QStringLiteral("added e"), QStringLiteral("removed e"), QStringLiteral("finished e error -1901")}));

    ASSERT_EQ(notifications.received.size(), 2u);
    EXPECT_EQ(notifications.received[0].object(), a.get());
    EXPECT_TRUE(notifications.received[0].userInfo().isEmpty());
    EXPECT_EQ(notifications.received[1].object(), e.get());
    EXPECT_EQ(notifications.received[1].userInfo().value(XRExportDidFinishErrorKey).value<platform::Error>().code(), -1901);
}

// A runner that cannot take the export: no record, nobody hears of it, the runner's error comes back.
TEST_F(XRExportManagerTest, FailedSetupFilesNothing)
{
    manager->failSetup = true;
    platform::Error error;
    EXPECT_FALSE(manager->beginExportingMovie(first.movie(), first.destination(QStringLiteral("x.mp4")),
                                              exporttest::someOptions(), &error));
    EXPECT_EQ(error.code(), 42);
    EXPECT_TRUE(observer->events.isEmpty());
    EXPECT_TRUE(manager->allExports().empty());
}

// A recording's status: exporting or cancelling beats queued, which beats nothing; finished records count not.
TEST_F(XRExportManagerTest, StatusOfARecordingFollowsItsBusiestRecord)
{
    EXPECT_EQ(manager->exportStatusForMovie(*first.movie()), 0u);
    auto a = queue(first, QStringLiteral("a"));
    auto b = queue(second, QStringLiteral("b"));
    auto c = queue(first, QStringLiteral("c"));
    auto d = queue(first, QStringLiteral("d"));
    EXPECT_EQ(manager->exportStatusForMovie(*first.movie()), 2u);
    EXPECT_EQ(manager->numberOfMoviesBeingExported(), 4);  // records, not recordings
    EXPECT_EQ(manager->exportsForMovie(*first.movie()).size(), 3u);

    manager->doneExporting(a, {});  // c starts, d waits
    manager->doneExporting(c, {});  // d starts
    manager->cancelExport(d);       // cancelling: still 2
    EXPECT_EQ(d->status(), XRExport::StatusCancelling);
    EXPECT_EQ(manager->exportStatusForMovie(*first.movie()), 2u);
    manager->doneExporting(d, {});
    EXPECT_EQ(manager->exportStatusForMovie(*first.movie()), 0u);
    EXPECT_TRUE(manager->exportsForMovie(*first.movie()).empty());

    // Queued only, behind two exports of another recording.
    Recording third(3);
    queue(second, QStringLiteral("e"));
    auto k = queue(first, QStringLiteral("k"));
    EXPECT_EQ(k->status(), XRExport::StatusQueued);
    EXPECT_EQ(manager->exportStatusForMovie(*first.movie()), 1u);
    EXPECT_EQ(manager->exportStatusForMovie(*third.movie()), 0u);
    (void)b;
}

struct CancelCase
{
    const char* name;
    XRExport::Status statusBefore;
    XRExport::Status statusAfter;
    const char* events;  // what the observer hears from the cancel
    int workerCancels;
    bool notified;
};

void PrintTo(const CancelCase& c, std::ostream* out)
{
    *out << c.name;
}

class XRExportManagerCancel : public XRExportManagerTest, public testing::WithParamInterface<CancelCase>
{
};

// What cancelExport() does depends on where the record stands. A queued one ends at once as cancelled, so the
// waiters on the finish notification wake.
TEST_P(XRExportManagerCancel, ActsByStatus)
{
    const CancelCase& c = GetParam();
    FinishNotifications notifications;
    auto a = queue(first, QStringLiteral("a"));
    auto b = queue(second, QStringLiteral("b"));
    auto q = queue(first, QStringLiteral("q"));
    std::shared_ptr<XRExport> target = c.statusBefore == XRExport::StatusQueued ? q : a;
    if (c.statusBefore == XRExport::StatusCancelling)
        a->cancel();
    auto worker = std::dynamic_pointer_cast<FakeWorker>(target->exporter());
    const int cancelsBefore = worker->cancels;
    ASSERT_EQ(target->status(), c.statusBefore);
    observer->events.clear();

    manager->cancelExport(target);

    EXPECT_EQ(target->status(), c.statusAfter);
    EXPECT_EQ(observer->events.join(QLatin1Char(',')), QString::fromUtf8(c.events));
    EXPECT_EQ(worker->cancels - cancelsBefore, c.workerCancels);
    EXPECT_EQ(!notifications.received.empty(), c.notified);
    EXPECT_TRUE(target->isCancelled());
    EXPECT_EQ(target->wasCancelled(), c.statusBefore == XRExport::StatusQueued);
    if (c.statusBefore == XRExport::StatusQueued) {
        EXPECT_FALSE(manager->begun.contains(target->exportIdentifier()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, XRExportManagerCancel,
    testing::Values(
        CancelCase{"queued", XRExport::StatusQueued, XRExport::StatusDone, "removed q,finished q", 0, true},
        CancelCase{"exporting", XRExport::StatusExporting, XRExport::StatusCancelling, "", 1, false},
        CancelCase{"cancelling", XRExport::StatusCancelling, XRExport::StatusCancelling, "", 0, false}),
    [](const testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// A done record that someone still holds is only removed; one cancelled directly while it waited (the export
// list cancels records itself) is never begun and ends as cancelled at its turn.
TEST_F(XRExportManagerTest, RecordCancelledWhileQueuedIsSkippedAtItsTurn)
{
    FinishNotifications notifications;
    auto a = queue(first, QStringLiteral("a"));
    auto b = queue(second, QStringLiteral("b"));
    auto q = queue(first, QStringLiteral("q"));
    auto r = queue(second, QStringLiteral("r"));
    q->cancel();
    EXPECT_TRUE(q->wasCancelled());
    observer->events.clear();

    manager->doneExporting(a, {});
    EXPECT_FALSE(manager->begun.contains(q->exportIdentifier()));
    EXPECT_EQ(q->status(), XRExport::StatusDone);
    EXPECT_EQ(r->status(), XRExport::StatusExporting);
    EXPECT_TRUE(observer->events.contains(QStringLiteral("finished q")));
    ASSERT_EQ(notifications.received.size(), 2u);
    EXPECT_TRUE(notifications.received[1].userInfo().isEmpty());

    // A second end of a finished record (its process exits after reporting) changes nothing.
    observer->events.clear();
    manager->doneExporting(a, platform::Error(QStringLiteral("Test"), 1));
    manager->cancelExport(a);
    EXPECT_TRUE(observer->events.isEmpty());
    EXPECT_EQ(notifications.received.size(), 2u);
    (void)b;
}

// Observers are not kept alive; one added twice hears twice; one that removes itself while being told does not
// change who hears the current message.
TEST_F(XRExportManagerTest, ObserversAreWeakAndCalledOverASnapshot)
{
    auto twice = std::make_shared<RecordingObserver>();
    manager->addObserver(twice);
    manager->addObserver(twice);
    class SelfRemoving : public RecordingObserver
    {
    public:
        XRExportManager* manager = nullptr;
        void movieExportAdded(const std::shared_ptr<XRExport>& r) override
        {
            RecordingObserver::movieExportAdded(r);
            manager->removeObserver(this);
        }
    };
    auto selfRemoving = std::make_shared<SelfRemoving>();
    selfRemoving->manager = manager.get();
    manager->addObserver(selfRemoving);
    auto after = std::make_shared<RecordingObserver>();
    manager->addObserver(after);
    {
        auto gone = std::make_shared<RecordingObserver>();
        manager->addObserver(gone);
    }

    queue(first, QStringLiteral("a"));
    EXPECT_EQ(twice->events.filter(QStringLiteral("added")).size(), 2);
    EXPECT_EQ(selfRemoving->events.size(), 1);
    EXPECT_EQ(after->events.filter(QStringLiteral("added")).size(), 1);

    manager->removeObserver(twice.get());
    queue(second, QStringLiteral("b"));
    EXPECT_EQ(twice->events.filter(QStringLiteral("added")).size(), 2);
    EXPECT_EQ(selfRemoving->events.size(), 1);
    EXPECT_EQ(after->events.filter(QStringLiteral("added")).size(), 2);
}

// Observers of the recording's "isExporting" hear of every step of its records.
TEST_F(XRExportManagerTest, AnnouncesIsExportingOnTheRecording)
{
    int announcements = 0;
    auto observation = first.movie()->addObserver(QStringLiteral("isExporting"), 0,
                                                  [&](const QString&, MVObservable*, const QVariantMap&) { ++announcements; });
    auto a = queue(first, QStringLiteral("a"));  // queued, then started
    EXPECT_EQ(announcements, 2);
    manager->cancelExport(a);
    EXPECT_EQ(announcements, 3);
    manager->doneExporting(a, {});
    EXPECT_EQ(announcements, 4);
    first.movie()->removeObserver(observation);
}
