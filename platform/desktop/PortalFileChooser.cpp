/*
 * Asks the desktop's file chooser portal over the session bus for a save location and turns its
 * answer into a Chosen result. Whether the portal offers a chooser is found out once per process
 * by reading the interface's version property, and callers that queue meanwhile are answered
 * together through the event loop. A save call marshals the file types as portal filters and hands
 * the request to a PortalRequest. When that finishes, it maps the outcome and the chosen filter
 * back, emits finished and deletes the object.
 */
#include "platform/desktop/PortalFileChooser.h"

#include "platform/desktop/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <QWindow>

#include <vector>

namespace qn::chooserTypes {
// The portal's filter: a name and its patterns, a(sa(us)) on the bus (kind 0 a glob).
struct Rule {
    uint kind = 0;
    QString pattern;
};
struct Filter {
    QString name;
    QList<Rule> rules;
};

// Each filter goes on the bus as a structure of its name and an array of (kind, pattern)
// structures; the readers take the fields back in the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const Rule &rule) {
    argument.beginStructure();
    argument << rule.kind << rule.pattern;
    argument.endStructure();
    return argument;
}
const QDBusArgument &operator>>(const QDBusArgument &argument, Rule &rule) {
    argument.beginStructure();
    argument >> rule.kind >> rule.pattern;
    argument.endStructure();
    return argument;
}
QDBusArgument &operator<<(QDBusArgument &argument, const Filter &filter) {
    argument.beginStructure();
    argument << filter.name << filter.rules;
    argument.endStructure();
    return argument;
}
const QDBusArgument &operator>>(const QDBusArgument &argument, Filter &filter) {
    argument.beginStructure();
    argument >> filter.name >> filter.rules;
    argument.endStructure();
    return argument;
}
} // namespace qn::chooserTypes

Q_DECLARE_METATYPE(qn::chooserTypes::Rule)
Q_DECLARE_METATYPE(qn::chooserTypes::Filter)

namespace qn {

namespace {
using chooserTypes::Filter;
using chooserTypes::Rule;

const QString kInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
// The user may take long over the chooser: only a portal that never answers ends it.
constexpr int kAnswerMs = 6 * 60 * 60 * 1000;
constexpr int kAskMs = 5000;

void registerTypes() {
    // A static local runs the registrations once, before the first filter list is marshalled or
    // read back.
    static const bool registered = [] {
        qDBusRegisterMetaType<Rule>();
        qDBusRegisterMetaType<QList<Rule>>();
        qDBusRegisterMetaType<Filter>();
        qDBusRegisterMetaType<QList<Filter>>();
        return true;
    }();
    (void)registered;
}

// For a type labelled "PNG image" with the suffixes png and jpg, this gives the rules (0, "*.png")
// and (0, "*.jpg").
Filter filterOf(const PortalFileChooser::FileType &type) {
    Filter filter{type.label, {}};
    for (const QString &suffix : type.suffixes)
        filter.rules << Rule{0, QStringLiteral("*.") + suffix};
    return filter;
}

// NotAsked until the first whetherOffered on a GNOME or KDE desktop, Asking while the version
// query is out, then Offered or NotOffered for the rest of the process.
enum class Known { NotAsked, Asking, Offered, NotOffered };
Known g_known = Known::NotAsked;

struct Waiter {
    QPointer<QObject> context;
    std::function<void(bool)> told;
};
std::vector<Waiter> &waiters() {
    static std::vector<Waiter> list;
    return list;
}

void tellWaiters() {
    // The list is swapped out first, so a callback that asks again joins a fresh list instead of
    // the one being walked; waiters whose context was destroyed are skipped.
    std::vector<Waiter> told;
    told.swap(waiters());
    for (Waiter &waiter : told)
        if (waiter.context)
            waiter.told(g_known == Known::Offered);
}

void ask() {
    g_known = Known::Asking;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        g_known = Known::NotOffered;
        // Queued, so no waiter hears the answer from inside its own whetherOffered call.
        QMetaObject::invokeMethod(qApp, tellWaiters, Qt::QueuedConnection);
        return;
    }
    // The portal shows only the interfaces a backend of the desktop's gives: its version
    // answers where there is a chooser.
    QDBusMessage get =
        QDBusMessage::createMethodCall(QString::fromLatin1(PortalRequest::kService),
                                       QString::fromLatin1(PortalRequest::kPath),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({kInterface, QStringLiteral("version")});
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, kAskMs), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        // Any error, including no reply within kAskMs, is taken as no chooser.
        g_known = call->isError() ? Known::NotOffered : Known::Offered;
        tellWaiters();
    });
}
} // namespace

bool PortalFileChooser::desktopHasChooser(const QString &currentDesktop) {
    // Desktop names are separated by colons and compared without regard to case: "ubuntu:GNOME"
    // and "kde" match, and an empty value does not.
    const QStringList names = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &name : names)
        if (name.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void PortalFileChooser::whetherOffered(QObject *context, std::function<void(bool)> told) {
    // Elsewhere a portal may still answer with another desktop's chooser (it falls back to
    // any it has): the program's own dialog is the one that fits there.
    if (!desktopHasChooser(qEnvironmentVariable("XDG_CURRENT_DESKTOP"))) {
        QMetaObject::invokeMethod(
            context, [told = std::move(told)] { told(false); }, Qt::QueuedConnection);
        return;
    }
    waiters().push_back({context, std::move(told)});
    // The waiter is queued first in every case, so once the answer is known a later call is still
    // told through the queued tellWaiters rather than at once.
    switch (g_known) {
    case Known::NotAsked: ask(); return;
    case Known::Asking: return;
    case Known::Offered:
    case Known::NotOffered: QMetaObject::invokeMethod(qApp, tellWaiters, Qt::QueuedConnection); return;
    }
}

QString PortalFileChooser::parentHandle(QWindow *window) {
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    // A window with id 0x3a00007 is named "x11:3a00007"; on any other platform the handle is
    // empty.
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

PortalFileChooser::PortalFileChooser(QObject *parent) : QObject(parent) { registerTypes(); }

void PortalFileChooser::save(const QString &parentWindow, const Save &request) {
    QList<Filter> filters;
    for (const FileType &type : request.types)
        filters << filterOf(type);
    QVariantMap options;
    options.insert(QStringLiteral("modal"), true);
    options.insert(QStringLiteral("current_name"), request.fileName);
    if (!request.folder.isEmpty())
        // A path of bytes, ended by a null byte.
        options.insert(QStringLiteral("current_folder"), QFile::encodeName(request.folder).append('\0'));
    if (!filters.isEmpty()) {
        options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
        options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.first()));
    }
    auto *exchange = new PortalRequest(QDBusConnection::sessionBus(), this);
    // The filters are captured by value so that the answer's current_filter can be mapped back to
    // an index by name; when names repeat, the last match wins.
    connect(exchange, &PortalRequest::finished, this, [this, filters](const PortalAnswer &answer) {
        Chosen chosen;
        switch (answer.outcome) {
        case PortalAnswer::Outcome::Granted: {
            chosen.answered = true;
            const QStringList uris = answer.results.value(QStringLiteral("uris")).toStringList();
            const QUrl url(uris.value(0));
            chosen.path = url.isLocalFile() ? url.toLocalFile() : QString();
            // A granted answer without a local file still counts as answered, with an empty path
            // and an error that names the URI.
            if (chosen.path.isEmpty())
                chosen.error = QStringLiteral("the desktop's file chooser gave no local file (%1)").arg(uris.value(0));
            const QVariant filter = answer.results.value(QStringLiteral("current_filter"));
            if (filter.canConvert<QDBusArgument>()) {
                Filter named;
                filter.value<QDBusArgument>() >> named;
                for (qsizetype i = 0; i < filters.size(); ++i)
                    if (filters.at(i).name == named.name)
                        chosen.type = int(i);
            }
            break;
        }
        case PortalAnswer::Outcome::Cancelled:
        // GNOME's chooser left with Esc (or its window's close button) answers 2, as a backend
        // that failed does; a backend that failed by leaving the bus is told as BackendGone.
        // What is left is the user's leaving, as its Cancel button's 1 is.
        case PortalAnswer::Outcome::Ended: chosen.answered = true; break;
        case PortalAnswer::Outcome::BackendGone:
        case PortalAnswer::Outcome::Failed:
            chosen.error = answer.error.isEmpty() ? QStringLiteral("the desktop's file chooser ended") : answer.error;
            break;
        }
        // finished is emitted once for every outcome, and the object then deletes itself along
        // with the PortalRequest it parents.
        Q_EMIT finished(chosen);
        deleteLater();
    });
    exchange->start(kInterface, QStringLiteral("SaveFile"), {parentWindow, request.title}, options, kAnswerMs);
}

} // namespace qn
