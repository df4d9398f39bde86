/*
 * Checks a release server for a newer package and can download, verify and open it. A check is a
 * chain of network replies: startCheck fetches a listing of version tracks, picks the track
 * nearest the running version, then fetches that track's STABLE index and, for test builds,
 * possibly its TESTING index. Each check ends in updateAvailable, noUpdateAvailable or
 * updateCheckFailed. The member reply holds the one live request, and resetTransfer drops it,
 * together with the save file, hash and progress dialog, before any new step. check_update runs
 * the chain and the download inside nested event loops for a blocking caller, and startDownload
 * streams the package into a QSaveFile while hashing it, committing only after the digest matches.
 */
#include "support/DownloadBinary.h"

#include "app/Http_singleton.h"
#include "app/Log.h"
#include "app/ReleaseThread.h"
#include "platform/DesktopOpener.h"
#include "platform/ReleasePlatform.h"
#include "support/UpdateInteraction.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

// Channel folder names inside a track; channel holds the one the latest index request used.
const QString kStable = QStringLiteral("STABLE");
const QString kTesting = QStringLiteral("TESTING");

// Accepts only valid http or https addresses that name a host, so a relative path or a file: URL
// fails before any request is made.
bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Blanks, colons and letter case do not matter in a written digest.
QString normalisedDigest(const QString& text)
{
    // Example: "AB:cd 12" becomes "abcd12", so a digest written in upper case with colon
    // separators still equals the lower-case hex that QCryptographicHash gives.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace() || c == QLatin1Char(':'))
            continue;
        out += c.toLower();
    }
    return out;
}

QString suffixOf(const QString& name)
{
    // The text after the last dot, in lower case: "Setup.EXE" gives "exe". A name without a dot
    // gives an empty suffix, which assetScore never rewards.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Adds tail below the path with exactly one slash between them: "/apps" and "/apps/" with tail
// "x/" both give "/apps/x/". The path is read and written in decoded form, so percent signs are
// not encoded twice.
QUrl withPathAppended(QUrl url, const QString& tail)
{
    QString path = url.path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + tail, QUrl::DecodedMode);
    return url;
}

} // namespace

DownloadBinary::DownloadBinary(QString text, QWidget* parentWidget, QObject* parent)
    : QObject(parent)
    , versionText(std::move(text))
    , dialogParent(parentWidget)
{
    // The running version and its build stamp are read once here, and every comparison in a check
    // uses these two values.
    currentVersion = versionFromText(versionText);
    currentBuildStamp = buildStampFromText(versionText);
    // The manager is a child of this object, yet the destructor hands it to ReleaseThread before
    // Qt would delete it along with its parent.
    network = new QNetworkAccessManager(this);
    appsUrl = Http_singleton::instance()->get_apps_url();
}

DownloadBinary::~DownloadBinary()
{
    // Nothing may reach this object's slots while it goes away.
    if (reply) {
        // The member is cleared and this object disconnected before abort(). abort() finishes the
        // reply at once, and its finished handlers would otherwise run on an object that is being
        // destroyed.
        QNetworkReply* r = reply;
        reply = nullptr;
        r->disconnect(this);
        r->abort();
    }
    if (progressDialog)
        delete progressDialog.data();
    saveFile.reset(); // never committed here: the temporary file is discarded
    hash.reset();
    // Its destructor waits for its network thread, which a server may hold: not here.
    ReleaseThread::release(network, QStringLiteral("zr-network-release"));
    network = nullptr;
}

void DownloadBinary::set_quit_after_install(bool quit) { quitAfterInstall = quit; }
void DownloadBinary::set_apps_url(const QString& url) { appsUrl = url; }

// Both are no-data timeouts in milliseconds: the first for index requests and notes, the second
// for the package download.
void DownloadBinary::set_timeouts(int requestMs, int downloadMs)
{
    requestTimeoutMs = requestMs;
    downloadTimeoutMs = downloadMs;
}

// Bounds the whole check_update check, including the changelog fetch in askQuestion.
void DownloadBinary::set_check_deadline(int ms) { checkDeadlineMs = ms; }

void DownloadBinary::set_interaction(UpdateInteraction* value) { customInteraction = value; }

UpdateInteraction& DownloadBinary::interaction()
{
    // A caller-set interaction is used as given. Otherwise one default is created on first use and
    // owned here, so every dialog goes through the same object.
    if (customInteraction)
        return *customInteraction;
    if (!defaultInteraction)
        defaultInteraction = std::make_unique<UpdateInteraction>();
    return *defaultInteraction;
}

// ---------------------------------------------------------------- text helpers

QVersionNumber DownloadBinary::versionFromText(const QString& text)
{
    // Keeps only the leading one to three numeric segments, so "2.5.1-rc" gives 2.5.1. Text
    // without leading digits is passed whole to QVersionNumber.
    static const QRegularExpression re(QStringLiteral("^(\\d+(?:\\.\\d+){0,2})"));
    const QRegularExpressionMatch m = re.match(text);
    return QVersionNumber::fromString(m.hasMatch() ? m.captured(1) : text);
}

qint64 DownloadBinary::buildStampFromText(const QString& text)
{
    // Looks for DEV followed by exactly twelve digits anywhere in the text. Text without such a
    // stamp, or with one that does not parse, gives -1.
    static const QRegularExpression re(QStringLiteral("DEV(\\d{12})"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return -1;
    bool ok = false;
    const qint64 value = m.captured(1).toLongLong(&ok, 10);
    return ok ? value : -1;
}

QString DownloadBinary::majorMinorText(const QVersionNumber& version)
{
    // Only the first two segments are used: 1.4.2 gives "1.4", which is the form of the track
    // folder names.
    return QStringLiteral("%1.%2").arg(version.segmentAt(0)).arg(version.segmentAt(1));
}

QStringList DownloadBinary::parseTrackList(const QByteArray& body)
{
    const QString text = QString::fromUtf8(body);
    // Three listing shapes are searched: an href to a "N.N/" folder, link text ">N.N/<", and a
    // <Key>N.N/</Key> element. A track matched by more than one pattern appears more than once;
    // orderTracks removes the copies.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("href=['\"](\\d+\\.\\d+)/['\"]"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(">(\\d+\\.\\d+)/<"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("<Key>(\\d+\\.\\d+)/</Key>"), QRegularExpression::CaseInsensitiveOption),
    };
    static const QRegularExpression trackShape(QStringLiteral("^\\d+\\.\\d+$"));
    QStringList tracks;
    for (const QRegularExpression& re : patterns) {
        QRegularExpressionMatchIterator it = re.globalMatch(text);
        while (it.hasNext())
            tracks.append(it.next().captured(1));
    }
    QStringList kept;
    for (const QString& t : tracks)
        if (trackShape.match(t).hasMatch())
            kept.append(t);
    return kept;
}

QStringList DownloadBinary::orderTracks(const QStringList& tracks)
{
    // Tracks are sorted as numbers, not as text. Each one gets ".0" appended, so "1.10" becomes
    // 1.10.0 and sorts after 1.9.0. The last element is the highest track, and chooseTrack relies
    // on that.
    QStringList out = tracks;
    out.removeDuplicates();
    std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        return QVersionNumber::compare(QVersionNumber::fromString(a + QStringLiteral(".0")),
                                       QVersionNumber::fromString(b + QStringLiteral(".0"))) < 0;
    });
    return out;
}

QString DownloadBinary::chooseTrack(const QStringList& tracks, const QString& current)
{
    // An exact match or an empty list keeps the current major.minor. Otherwise the highest track
    // not above it is taken. With tracks 1.2, 1.4, 2.0 and current 1.3 the result is 1.2. With
    // current 0.9 no track qualifies, and the last and highest one, 2.0, is returned.
    if (tracks.isEmpty() || tracks.contains(current))
        return current;
    const QVersionNumber c = QVersionNumber::fromString(current + QStringLiteral(".0"));
    QString taken;
    QVersionNumber takenVersion;
    for (const QString& t : tracks) {
        const QVersionNumber v = QVersionNumber::fromString(t + QStringLiteral(".0"));
        if (v > c)
            continue;
        if (taken.isEmpty() || v > takenVersion) {
            taken = t;
            takenVersion = v;
        }
    }
    return taken.isEmpty() ? tracks.last() : taken;
}

void DownloadBinary::parseEntryVersion(ReleaseEntry& entry)
{
    // A three-part version, optionally followed by .DEV and twelve digits, is looked for in the
    // name first, and in the id only when the name has none. versionText keeps the whole match,
    // version the three parts, and buildStamp the digits or -1.
    static const QRegularExpression re(QStringLiteral("(\\d+\\.\\d+\\.\\d+)(?:\\.DEV(\\d{12}))?"));
    static const QRegularExpression ltsRe(QStringLiteral("(\\d{2})LTS"));
    const QRegularExpressionMatch n = re.match(entry.name);
    const QRegularExpressionMatch i = re.match(entry.id);
    const QRegularExpressionMatch& m = n.hasMatch() ? n : i;
    if (!m.hasMatch()) {
        entry.versionText.clear();
        entry.version = QVersionNumber();
        entry.buildStamp = -1;
    } else {
        entry.versionText = m.captured(0);
        entry.version = QVersionNumber::fromString(m.captured(1));
        entry.buildStamp = -1;
        if (!m.captured(2).isEmpty()) {
            bool ok = false;
            const qint64 stamp = m.captured(2).toLongLong(&ok, 10);
            if (ok)
                entry.buildStamp = stamp;
        }
        entry.devBuild = entry.buildStamp >= 0;
    }
    // The LTS number is read from the name alone, even when the version came from the id: "12LTS"
    // gives 12, and no match gives -1.
    const QRegularExpressionMatch lts = ltsRe.match(entry.name);
    entry.lts = lts.hasMatch() ? lts.captured(1).toInt() : -1;
}

QList<ReleaseEntry> DownloadBinary::parseReleaseIndex(const QByteArray& body)
{
    QList<ReleaseEntry> entries;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // Malformed JSON gives an empty list, which onMetaJsonFinished reports as an index without
    // assets.
    if (error.error != QJsonParseError::NoError)
        return entries;
    if (doc.isArray()) {
        const QJsonArray array = doc.array();
        for (const QJsonValue& value : array) {
            if (!value.isObject())
                continue;
            const QJsonObject o = value.toObject();
            ReleaseEntry e;
            e.name = o.value(QLatin1String("name")).toString();
            e.url = QUrl(o.value(QLatin1String("url")).toString(), QUrl::TolerantMode);
            bool ok = false;
            // A size that is absent or not a number becomes 0, which askQuestion shows as unknown.
            // Array items that are not objects, or whose url is invalid, are skipped.
            const qint64 size = o.value(QLatin1String("size")).toVariant().toLongLong(&ok);
            e.size = ok ? size : 0;
            e.arch = o.value(QLatin1String("arch")).toString();
            e.sha256 = o.value(QLatin1String("sha256")).toString();
            e.id = o.value(QLatin1String("id")).toString();
            e.idSha256 = o.value(QLatin1String("id_sha256")).toString();
            e.suffix = suffixOf(e.name);
            parseEntryVersion(e);
            if (e.url.isValid())
                entries.append(e);
        }
    } else if (doc.isObject()) {
        // A lone object names no platform, so it never passes the platform choice.
        const QJsonObject o = doc.object();
        ReleaseEntry e;
        e.name = o.value(QLatin1String("name")).toString();
        e.url = QUrl(o.value(QLatin1String("url")).toString(), QUrl::TolerantMode);
        e.sha256 = o.value(QLatin1String("sha256")).toString();
        // A lone object carries its version as text rather than in its name or id, so it is parsed
        // like the running version's text. Without a name, the suffix comes from the URL's file
        // name.
        e.versionText = o.value(QLatin1String("version")).toString();
        e.version = versionFromText(e.versionText);
        e.buildStamp = buildStampFromText(e.versionText);
        e.devBuild = e.buildStamp >= 0;
        e.suffix = suffixOf(e.name.isEmpty() ? QFileInfo(e.url.path()).fileName() : e.name);
        entries.append(e);
    }
    return entries;
}

QUrl DownloadBinary::findChangelogUrl(const QByteArray& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isArray())
        return QUrl();
    const QJsonArray array = doc.array();
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            continue;
        const QJsonObject o = value.toObject();
        // An item counts as the changelog when its type is "changelog" or its name is
        // "CHANGELOG.md", case ignored. The first such item with a valid url wins, and an index
        // that is not an array has none.
        const bool marked =
            o.value(QLatin1String("type")).toString().compare(QLatin1String("changelog"), Qt::CaseInsensitive) == 0
            || o.value(QLatin1String("name")).toString().compare(QLatin1String("CHANGELOG.md"), Qt::CaseInsensitive) == 0;
        if (!marked)
            continue;
        const QUrl url(o.value(QLatin1String("url")).toString(), QUrl::TolerantMode);
        if (url.isValid())
            return url;
    }
    return QUrl();
}

int DownloadBinary::assetScore(bool buildFlag, bool inBin, const ReleaseEntry& entry)
{
    // Scores rank package kinds for pickPlatformAsset, and the higher score wins. Without the
    // build flag: exe 2, a zip without "launcher" 1, anything else 0. With the flag: a launcher
    // zip gets 3 when running from a bin folder and 0 elsewhere, a plain zip 2, exe 1, others 0.
    // An entry counts as a launcher when that word is in its name or id, case ignored.
    const bool zip = entry.suffix == QLatin1String("zip");
    const bool exe = entry.suffix == QLatin1String("exe");
    const bool launcher = entry.name.contains(QLatin1String("launcher"), Qt::CaseInsensitive)
        || entry.id.contains(QLatin1String("launcher"), Qt::CaseInsensitive);
    if (!buildFlag) {
        if (exe)
            return 2;
        return zip && !launcher ? 1 : 0;
    }
    if (exe)
        return 1;
    if (zip)
        return launcher ? (inBin ? 3 : 0) : 2;
    return 0;
}

ReleaseEntry DownloadBinary::pickPlatformAsset(const QList<ReleaseEntry>& entries)
{
    // The program counts as running from a bin folder when the last component of its own directory
    // is "bin", case ignored.
    const bool inBin = QDir(QCoreApplication::applicationDirPath()).dirName().compare(QLatin1String("bin"), Qt::CaseInsensitive) == 0;
    return pickPlatformAsset(entries, Http_singleton::instance()->get_build_flag(), inBin);
}

ReleaseEntry DownloadBinary::pickPlatformAsset(const QList<ReleaseEntry>& entries, bool buildFlag, bool inBin)
{
    // Only entries whose arch equals the platform's asset arch, case ignored, are considered.
    // Among them the highest score wins, and a tie goes to the entry compareReleases ranks higher.
    // No match gives a default ReleaseEntry, and onMetaJsonFinished treats its invalid url as no
    // compatible package.
    const QString arch = zrplatform::release_asset_arch();
    const ReleaseEntry* chosen = nullptr;
    int chosenScore = -1;
    for (const ReleaseEntry& e : entries) {
        if (e.arch.compare(arch, Qt::CaseInsensitive) != 0)
            continue;
        const int score = assetScore(buildFlag, inBin, e);
        if (!chosen || score > chosenScore || (score == chosenScore && compareReleases(e, *chosen) > 0)) {
            chosen = &e;
            chosenScore = score;
        }
    }
    return chosen ? *chosen : ReleaseEntry();
}

QString DownloadBinary::formatSize(qint64 bytes)
{
    // Divides by 1024 until the value is below 1024 or the largest unit is reached. Plain bytes
    // show no decimals; larger units show two below 10, one below 100 and none above. So 1536
    // bytes gives "1.50 Ko", and 150000000 bytes is 143.05 Mo, shown as "143 Mo".
    static const char* const units[] = {"octets", "Ko", "Mo", "Go", "To"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    int decimals = 0;
    if (unit > 0)
        decimals = value < 10.0 ? 2 : (value < 100.0 ? 1 : 0);
    return QString::number(value, 'f', decimals) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString DownloadBinary::formatDuration(qint64 seconds)
{
    // Negative input is shown as zero. Hours appear only when there are some: 125 s gives "2:05",
    // and 3725 s splits into h 1, m 2, s 5, giving "1:02:05".
    if (seconds < 0)
        seconds = 0;
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds - h * 3600) / 60;
    const qint64 s = seconds % 60;
    if (h == 0)
        return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

QString DownloadBinary::formatBuildStamp(qint64 stamp)
{
    const QString digits = QString::number(stamp);
    // A twelve-digit stamp is read as year, month, day, hour and minute and shown in the locale's
    // format. Anything that does not form a valid date, such as -1, is shown as its digits.
    const QDateTime when = QDateTime::fromString(digits, QStringLiteral("yyyyMMddhhmm"));
    if (when.isValid())
        return QLocale().toString(when, QStringLiteral("yyyy-MM-dd HH:mm"));
    return digits;
}

QString DownloadBinary::safeFileName(const QString& name)
{
    // The name comes from a server: keep only its last component, without anything a
    // file system could read as a folder, a drive or a control sequence.
    QString base = name;
    // Example: "a/b\c:d.exe" is cut after the last backslash to "c:d.exe", then loses its colon
    // and becomes "cd.exe".
    const int cut = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        base = base.mid(cut + 1);
    QString clean;
    for (const QChar c : base) {
        if (c == QLatin1Char(':') || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            continue;
        clean += c;
    }
    clean = clean.trimmed();
    // Only dots and blanks: Windows drops trailing dots and blanks, leaving the folder itself.
    bool onlyDots = true;
    for (const QChar c : std::as_const(clean))
        if (c != QLatin1Char('.') && !c.isSpace())
            onlyDots = false;
    if (onlyDots)
        return QStringLiteral("update.bin");
    return clean;
}

QUrl DownloadBinary::trackListUrlFor(const QString& apps, const QString& productName)
{
    QString product = productName;
    // Blanks are removed before hashing, so "My App" and "MyApp" map to the same folder: the first
    // five hex digits of the MD5 of the stripped name, an underscore, the name and a trailing
    // slash, so later paths go below it.
    product.remove(QRegularExpression(QStringLiteral("\\s")));
    const QString prefix = QString::fromLatin1(
        QCryptographicHash::hash(product.toUtf8(), QCryptographicHash::Md5).toHex().left(5));
    return withPathAppended(QUrl::fromUserInput(apps), prefix + QLatin1Char('_') + product + QLatin1Char('/'));
}

// ---------------------------------------------------------------- requests

QNetworkReply* DownloadBinary::sendGet(const QUrl& url, int timeoutMs)
{
    QNetworkRequest request(url);
    // Each request names the running version in its User-Agent, follows only redirects that do not
    // go from https to http, and is aborted when no bytes move for timeoutMs.
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("AutoUpdate/%1").arg(versionText));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    return network->get(request);
}

void DownloadBinary::resetTransfer()
{
    if (reply) {
        // A superseded request is dropped quietly: its slot must not report it.
        QNetworkReply* r = reply;
        // reply is cleared first, so the download slots find no transfer if they still run. The
        // "handled" flag also stops a routeOnce handler. deleteLater is used because this can run
        // inside the reply's own signal.
        reply = nullptr;
        r->setProperty("handled", true);
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
    // The unfinished package file is cancelled and never committed, and the old transfer's hash
    // and dialog go with it.
    dropSaveFile();
    hash.reset();
    closeProgressDialog();
}

void DownloadBinary::dropSaveFile()
{
    if (saveFile) {
        // cancelWriting makes the later destruction throw the temporary file away, instead of
        // keeping it or replacing the target.
        saveFile->cancelWriting();
        saveFile.reset();
    }
}

void DownloadBinary::watchReplyErrors(QNetworkReply* r)
{
    // Only TLS errors are routed here; other failures show up through error() in each reply's
    // finished handler.
    connect(r, &QNetworkReply::sslErrors, this, &DownloadBinary::handleSslErrors);
}

void DownloadBinary::routeOnce(QNetworkReply* r, void (DownloadBinary::*slot)(QNetworkReply*))
{
    // The "handled" property makes slot run once per reply, whether from finished or from the
    // direct call below. A reply that has already finished emitted finished before the connection
    // existed, so it is handled at once.
    r->setProperty("handled", false);
    connect(r, &QNetworkReply::finished, this, [this, r, slot] {
        if (r->property("handled").toBool())
            return;
        r->setProperty("handled", true);
        (this->*slot)(r);
    });
    if (r->isFinished() && !r->property("handled").toBool()) {
        r->setProperty("handled", true);
        (this->*slot)(r);
    }
}

void DownloadBinary::limitBody(QNetworkReply* r)
{
    // The body stays in the reply until it is read whole: stop as soon as the declared
    // size or what has arrived goes past the cap (progress signals come too rarely for that).
    auto check = [r] {
        const QVariant declared = r->header(QNetworkRequest::ContentLengthHeader);
        const bool over = r->bytesAvailable() > kBodyLimit || (declared.isValid() && declared.toLongLong() > kBodyLimit);
        // The tooLarge flag keeps the next signal from aborting a second time, and it makes
        // replyError report the size cap instead of the abort's own error text. Both connections
        // use r as their context, so they end with the reply.
        if (over && !r->property("tooLarge").toBool()) {
            r->setProperty("tooLarge", true);
            r->abort();
        }
    };
    connect(r, &QNetworkReply::metaDataChanged, r, check);
    connect(r, &QNetworkReply::readyRead, r, check);
}

QString DownloadBinary::replyError(QNetworkReply* r)
{
    if (r->property("tooLarge").toBool())
        return tr("Réponse trop volumineuse (plus de %1).").arg(formatSize(kBodyLimit));
    return r->errorString();
}

void DownloadBinary::handleSslErrors(const QList<QSslError>& errors)
{
    if (errors.isEmpty())
        return;
    const QString message = tr("Erreur SSL: %1").arg(errors.first().errorString());
    // A live saveFile means a download is running, since only startDownload creates one; this
    // decides which failure signal is sent. Only the first TLS error is named in the message.
    const bool wasDownload = saveFile != nullptr;
    // abort() finishes the reply at once, and its finish handler releases the save file,
    // the hash and the dialog: look at each of them again afterwards, never before.
    const QPointer<QNetworkReply> current = reply;
    if (current && current->isRunning())
        current->abort();
    dropSaveFile();
    if (wasDownload)
        emit downloadFailed(message);
    else
        emit updateCheckFailed(message);
    closeProgressDialog();
}

void DownloadBinary::startCheck()
{
    // All state of an earlier check is cleared, so each call restarts the whole chain from the
    // track list.
    trackListUrl = trackListUrlFor(appsUrl, Http_singleton::instance()->get_product_name());
    track.clear();
    testingFallback = false;
    testingTried = false;
    resetTransfer();
    emit updateCheckStarted(trackListUrl);
    // This failure is emitted before the call returns. check_update allows for that by testing
    // answered before it runs its loop.
    if (!isWebScheme(trackListUrl)) {
        emit updateCheckFailed(tr("Adresse invalide : %1").arg(trackListUrl.toString()));
        return;
    }
    QNetworkReply* r = sendGet(trackListUrl, requestTimeoutMs);
    reply = r;
    watchReplyErrors(r);
    limitBody(r);
    routeOnce(r, &DownloadBinary::onTrackListFinished);
}

void DownloadBinary::onTrackListFinished(QNetworkReply* r)
{
    // reply is cleared only when it still points at this reply, so a newer transfer started in the
    // meantime keeps its own.
    if (reply == r)
        reply = nullptr;
    if (r->error() != QNetworkReply::NoError) {
        emit updateCheckFailed(replyError(r));
        r->deleteLater();
        return;
    }
    const QStringList tracks = orderTracks(parseTrackList(r->readAll()));
    r->deleteLater();
    // The track is chosen from the running version's major.minor, such as "1.4". An empty or
    // unreadable listing keeps that value.
    track = chooseTrack(tracks, majorMinorText(currentVersion));
    const QString identityVersion = Http_singleton::instance()->get_version();
    // A build counts as a test build when it has a build stamp or the identity's version contains
    // .DEV or .patch. Only a test build may try the TESTING channel after STABLE.
    const bool testBuild = currentBuildStamp > 0 || identityVersion.contains(QLatin1String(".DEV"))
        || identityVersion.contains(QLatin1String(".patch"));
    if (testBuild)
        testingFallback = true;
    channel = kStable;
    requestIndex(channelIndexUrl(channel));
}

QUrl DownloadBinary::channelIndexUrl(const QString& channelName) const
{
    // Example: below ".../<prefix>_MyApp/", track 1.4 and channel STABLE give
    // ".../<prefix>_MyApp/1.4/STABLE/index.json".
    return withPathAppended(trackListUrl, track + QLatin1Char('/') + channelName + QStringLiteral("/index.json"));
}

void DownloadBinary::requestIndex(const QUrl& url)
{
    // Each index request replaces the previous transfer. indexUrl records which index is running,
    // and updateCheckStarted is sent again for the new address.
    resetTransfer();
    indexUrl = url;
    emit updateCheckStarted(url);
    QNetworkReply* r = sendGet(url, requestTimeoutMs);
    reply = r;
    watchReplyErrors(r);
    limitBody(r);
    routeOnce(r, &DownloadBinary::onMetaJsonFinished);
}

void DownloadBinary::fallBackOrFail(const QString& message, bool dropAsset)
{
    // A test build still on STABLE gets one retry on TESTING, and testingTried limits that to a
    // single attempt; after it the message is reported. dropAsset clears a selection left from an
    // earlier index only when the check really fails.
    if (testingFallback && channel == kStable && !testingTried) {
        testingTried = true;
        channel = kTesting;
        requestIndex(channelIndexUrl(kTesting));
        return;
    }
    if (dropAsset)
        selectedAsset.reset();
    emit updateCheckFailed(message);
}

void DownloadBinary::onMetaJsonFinished(QNetworkReply* r)
{
    if (reply == r)
        reply = nullptr;
    // deleteLater only queues the deletion, so the reply can still be read later in this call.
    r->deleteLater();
    if (r->error() != QNetworkReply::NoError) {
        fallBackOrFail(replyError(r), false);
        return;
    }
    const QByteArray body = r->readAll();
    // The changelog address is taken from every successful index, even when no asset is chosen,
    // and askQuestion fetches it later.
    changelogUrl = findChangelogUrl(body);
    const QList<ReleaseEntry> entries = parseReleaseIndex(body);
    if (entries.isEmpty()) {
        fallBackOrFail(tr("JSON vide ou invalide (aucun asset)."), true);
        return;
    }
    // newest ranks all entries, whatever their platform. Its version is used only when the chosen
    // asset has no version of its own.
    const ReleaseEntry* newest = &entries.first();
    for (const ReleaseEntry& e : entries)
        if (compareReleases(e, *newest) > 0)
            newest = &e;

    const ReleaseEntry asset = pickPlatformAsset(entries);
    if (!asset.url.isValid()) {
        fallBackOrFail(tr("Aucun binaire compatible pour cette plateforme."), false);
        return;
    }
    selectedAsset = asset;
    // The offer is about the package that would be installed, not about the newest entry
    // of some other platform: an older or equal package is no update.
    remoteVersion = asset.version.isNull() ? newest->version : asset.version;

    bool newer = false;
    // On STABLE, a test build accepts a package that is strictly newer, or the same version with
    // as many segments while the running build carries a stamp. So a running 1.4.2 with a stamp
    // counts a stable 1.4.2 as newer. Anything else sends the check on to TESTING once.
    if (testingFallback && channel == kStable) {
        const int cmp = QVersionNumber::compare(asset.version, currentVersion);
        newer = cmp > 0
            || (cmp == 0 && asset.version.segmentCount() == currentVersion.segmentCount() && currentBuildStamp > 0);
        if (!newer && !testingTried) {
            testingTried = true;
            channel = kTesting;
            requestIndex(channelIndexUrl(kTesting));
            return;
        }
    } else {
        // Outside that case, compareReleases weighs the asset's stamp and version against the
        // running ones, and only a positive result counts as an update.
        newer = compareReleases(asset.buildStamp, asset.version, currentBuildStamp, currentVersion) > 0;
    }
    if (newer)
        emit updateAvailable(currentVersion, remoteVersion, QString(), asset.url, asset.sha256);
    else
        emit noUpdateAvailable(currentVersion);
}

// ---------------------------------------------------------------- the check

bool DownloadBinary::check_update(bool ask)
{
    Http_singleton* identity = Http_singleton::instance();
    bool available = false;
    bool failed = false;
    bool answered = false;
    QUrl packageUrl;
    QString digest;
    QVersionNumber remote;
    // Blocks the caller in a local event loop until one of the three outcome signals arrives. Each
    // lambda uses the loop as its context and is disconnected afterwards, so later checks never
    // reach these stack variables.
    QEventLoop loop;

    const QMetaObject::Connection onAvailable = connect(
        this, &DownloadBinary::updateAvailable, &loop,
        [&](const QVersionNumber&, const QVersionNumber& r, const QString&, const QUrl& url, const QString& sha) {
            available = true;
            identity->set_update_check_ok(true);
            packageUrl = url;
            digest = sha;
            remote = r;
            answered = true;
            loop.quit();
        });
    const QMetaObject::Connection onNone = connect(this, &DownloadBinary::noUpdateAvailable, &loop, [&] {
        write_log("[INFO] Auto Update :: no update available");
        available = false;
        answered = true;
        loop.quit();
    });
    const QMetaObject::Connection onFailed = connect(this, &DownloadBinary::updateCheckFailed, &loop,
                                                     [&](const QString& error) {
        write_log(QStringLiteral("[WARN] Auto Update :: check failed :: ") + error);
        available = false;
        failed = true;
        answered = true;
        loop.quit();
    });
    // However slowly the servers answer, start-up goes on once the deadline has passed.
    checkDeadline = QDeadlineTimer(checkDeadlineMs);
    QTimer deadlineTimer;
    deadlineTimer.setSingleShot(true);
    connect(&deadlineTimer, &QTimer::timeout, &loop, [&] {
        if (answered)
            return;
        // The pending transfer is dropped before the failure is sent, so no late reply can signal
        // into this check again.
        resetTransfer();
        emit updateCheckFailed(tr("Délai dépassé : vérification des mises à jour interrompue."));
    });
    deadlineTimer.start(checkDeadlineMs);
    startCheck();
    // The check can end before the loop would run (an unusable address): a quit()
    // before exec() would be lost.
    if (!answered)
        loop.exec();
    deadlineTimer.stop();
    disconnect(onAvailable);
    disconnect(onNone);
    disconnect(onFailed);

    // Only an available package with a valid address and no failure goes on. Every other outcome
    // returns true after recording in the identity whether the check itself worked.
    if (!(available && packageUrl.isValid() && !failed)) {
        if (!available) {
            write_log("[INFO] Auto Update :: no update available");
            identity->set_update_check_ok(true);
        }
        if (!packageUrl.isEmpty() && !packageUrl.isValid()) {
            write_log(QStringLiteral("[WARN] Auto Update :: update url not valid :: ") + packageUrl.toString());
            identity->set_update_check_ok(false);
        }
        if (failed) {
            write_log("[WARN] Auto Update :: failed to get update");
            identity->set_update_check_ok(false);
        }
        return true;
    }
    // The user may decline, and that also returns true, just as when nothing is offered.
    if (ask && !askQuestion(digest, remote))
        return true;

    QEventLoop downloadLoop;
    bool ok = false;
    bool ended = false;
    const QMetaObject::Connection onFinished = connect(this, &DownloadBinary::downloadFinished, &downloadLoop, [&] {
        ok = true;
        ended = true;
        downloadLoop.quit();
    });
    const QMetaObject::Connection onDownloadError = connect(this, &DownloadBinary::downloadFailed, &downloadLoop, [&] {
        ok = false;
        ended = true;
        downloadLoop.quit();
    });
    const QMetaObject::Connection onMismatch = connect(
        this, &DownloadBinary::verificationFailed, &downloadLoop, [&](const QString& expected, const QString& actual) {
            write_log(QStringLiteral("[WARN] Auto Update :: package digest mismatch :: expected ") + expected
                      + QStringLiteral(" :: actual ") + actual);
            ok = false;
            ended = true;
            downloadLoop.quit();
        });
    // A package nobody could open must not end the program without a window.
    const QMetaObject::Connection onNotOpened = connect(this, &DownloadBinary::installerLaunchFailed, &downloadLoop,
                                                        [&](const QString& error) {
        write_log(QStringLiteral("[WARN] Auto Update :: installer not opened :: ") + error);
        // installerLaunchFailed follows downloadFinished within the same onDownloadFinished call.
        // It turns ok back to false before the loop returns, so it does not need to quit the loop.
        ok = false;
    });
    // The package is always downloaded interactively, asking for a save path, with the address and
    // digest taken from the index.
    startDownload(packageUrl, QString(), digest, quitAfterInstall, true);
    if (!ended)
        downloadLoop.exec();
    disconnect(onFinished);
    disconnect(onDownloadError);
    disconnect(onMismatch);
    disconnect(onNotOpened);
    // Returns false only when the package was saved, verified and opened, and true whenever
    // nothing was installed.
    return !ok;
}

bool DownloadBinary::askQuestion(const QString& digest, const QVersionNumber& remote)
{
    QString currentText = currentVersion.toString();
    // A running build with a stamp is labelled TESTING and shows its stamp as a date.
    if (currentBuildStamp > 0)
        currentText += tr(" (TESTING, %1)").arg(formatBuildStamp(currentBuildStamp));

    QString remoteText = remote.toString();
    QStringList extras;
    if (!channel.isEmpty())
        extras.append(channel);
    // Without a selected asset a default entry is used, so the file, size and platform lines fall
    // back to empty or "inconnue".
    const ReleaseEntry asset = selectedAsset.value_or(ReleaseEntry());
    if (selectedAsset && asset.buildStamp > 0)
        extras.append(tr(" %1").arg(formatBuildStamp(asset.buildStamp)));
    if (!extras.isEmpty())
        remoteText += QStringLiteral(" (") + extras.join(QStringLiteral(", ")) + QLatin1Char(')');

    const QString file = asset.name.isEmpty() ? QFileInfo(asset.url.path()).fileName() : asset.name;
    const QString size = asset.size > 0 ? formatSize(asset.size) : tr("inconnue");

    QString text = tr("Version actuelle : %1\nVersion disponible : %2").arg(currentText, remoteText);
    if (!file.isEmpty())
        text += tr("\nFichier : %1").arg(file);
    text += tr("\nTaille : %1").arg(size);
    if (!asset.arch.isEmpty())
        text += tr("\nPlateforme : %1").arg(asset.arch);

    QMessageBox box(QMessageBox::Question, tr("Mise à jour disponible"), text,
                    QMessageBox::Yes | QMessageBox::No, dialogParent);
    box.setInformativeText(tr("Télécharger et installer maintenant ?"));

    QString details;
    if (changelogUrl.isValid()) {
        // The changelog is fetched synchronously, bounded by what is left of the check's deadline,
        // and a failed fetch just leaves the notes out. Notes longer than 12000 characters are cut
        // there and end with an ellipsis.
        const QByteArray body = fetchText(network, changelogUrl, nullptr);
        if (!body.isEmpty()) {
            QString notes = QString::fromUtf8(body);
            if (notes.size() > 12000)
                notes = notes.left(12000) + QLatin1Char('\n') + QChar(0x2026);
            details = tr("%1").arg(notes);
        }
    }
    if (!digest.isEmpty()) {
        if (!details.isEmpty())
            details += QLatin1Char('\n');
        details += tr("SHA-256 : %1").arg(digest);
    }
    if (!details.isEmpty())
        box.setDetailedText(details);
    // The answer goes through the interaction object, so a caller-set interaction can answer
    // without showing the box.
    return interaction().ask_question(box) == QMessageBox::Yes;
}

QByteArray DownloadBinary::fetchText(QNetworkAccessManager* manager, const QUrl& url, QString* error)
{
    // Fetches a short text outside the member reply, so resetTransfer never touches this request.
    // Only web addresses are accepted.
    if (!isWebScheme(url)) {
        if (error)
            *error = tr("Adresse invalide : %1").arg(url.toString());
        return QByteArray();
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("AutoUpdate/%1").arg(QCoreApplication::applicationVersion()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(requestTimeoutMs);
    // The notes are fetched within what is left of the check's deadline.
    if (checkDeadline.hasExpired()) {
        if (error)
            *error = tr("Délai dépassé : vérification des mises à jour interrompue.");
        return QByteArray();
    }
    QNetworkReply* r = manager->get(request);
    limitBody(r);
    if (!r->isFinished()) {
        QEventLoop loop;
        connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer deadlineTimer;
        deadlineTimer.setSingleShot(true);
        connect(&deadlineTimer, &QTimer::timeout, r, &QNetworkReply::abort);
        // With a finite deadline, a timer aborts the reply when the remaining time runs out.
        // QTimer takes an int, so the remaining milliseconds are capped at INT_MAX. An unbounded
        // deadline leaves only the transfer timeout.
        if (!checkDeadline.isForever())
            deadlineTimer.start(int(std::min<qint64>(checkDeadline.remainingTime(), INT_MAX)));
        loop.exec();
    }
    QByteArray body;
    // An aborted, oversized or failed reply gives an empty body, with the reason written to error
    // when the caller asked for it.
    if (r->error() == QNetworkReply::NoError)
        body = r->readAll();
    else if (error)
        *error = replyError(r);
    r->deleteLater();
    return body;
}

// ---------------------------------------------------------------- the download

void DownloadBinary::startDownload(const QUrl& url, const QString& targetPathArgument, const QString& sha256,
                                   bool quitAfter, bool interactive)
{
    // Any earlier transfer, save file and dialog are dropped first. Each early failure below is
    // emitted before the call returns.
    resetTransfer();
    downloadUrl = url;
    expectedSha256 = sha256.trimmed();
    quitAfterInstall = quitAfter;

    // Only web addresses: the network manager would also read file:, data: or qrc:.
    if (!isWebScheme(url)) {
        emit downloadFailed(tr("Adresse de téléchargement non prise en charge : %1").arg(url.toString()));
        return;
    }
    // Over plain http only the digest vouches for what arrives.
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        && normalisedDigest(expectedSha256).isEmpty()) {
        emit downloadFailed(tr("Paquet sans empreinte SHA-256 sur une connexion non chiffrée."));
        return;
    }

    // A target path given by the caller is used as the name; otherwise the name comes from the URL
    // through safeFileName. Non-interactive downloads go straight into the downloads folder.
    // Interactive ones ask, proposing that file there with a filter for its suffix.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString name = targetPathArgument.isEmpty() ? safeFileName(url.fileName()) : targetPathArgument;
    if (!interactive) {
        targetPath = QDir(folder).filePath(name);
    } else {
        const QString filter = tr("Fichier (%1)").arg(QStringLiteral("*.") + QFileInfo(name).suffix());
        targetPath = interaction().ask_save_path(dialogParent, tr("Enregistrer la mise à jour"),
                                                 QDir(folder).filePath(name), filter);
        if (targetPath.isEmpty()) {
            emit downloadFailed(tr("Opération annulée par l’utilisateur."));
            return;
        }
    }

    // QSaveFile writes into a temporary file, and the target itself changes only when
    // onDownloadFinished commits.
    saveFile = std::make_unique<QSaveFile>(targetPath);
    if (!saveFile->open(QIODevice::WriteOnly)) {
        saveFile.reset();
        emit downloadFailed(tr("Impossible d’ouvrir le fichier destination."));
        return;
    }
    // The hash is fed the same bytes as the file, so the digest checked at the end covers exactly
    // what would be committed.
    hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);

    QNetworkReply* r = sendGet(url, downloadTimeoutMs);
    reply = r;
    watchReplyErrors(r);
    // The dialog's close slots are connected before onDownloadFinished, so the dialog is already
    // gone when the outcome is handled.
    if (interactive) {
        showProgressDialog(tr("Téléchargement de la mise à jour"),
                           targetPathArgument.isEmpty() ? url.fileName() : targetPathArgument);
        connect(r, &QNetworkReply::downloadProgress, this, &DownloadBinary::updateProgressDialog);
        connect(r, &QNetworkReply::finished, this, &DownloadBinary::closeProgressDialog);
        connect(r, &QNetworkReply::errorOccurred, this, &DownloadBinary::closeProgressDialog);
    }
    emit downloadStarted(url, targetPath);
    connect(r, &QNetworkReply::readyRead, this, &DownloadBinary::onDownloadReadyRead);
    connect(r, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64 total) { emit downloadProgress(received, total); });
    connect(r, &QNetworkReply::finished, this, &DownloadBinary::onDownloadFinished);
}

void DownloadBinary::onDownloadReadyRead()
{
    // reply is null once the transfer was reset or has finished, and saveFile is null after a
    // failure, so stray data is ignored.
    if (!reply || !saveFile)
        return;
    const QByteArray data = reply->readAll();
    if (data.isEmpty())
        return;
    if (hash)
        hash->addData(data);
    saveFile->write(data);
}

void DownloadBinary::onDownloadFinished()
{
    // reply is taken and cleared at once, so a second call for the same finish, or a later reset,
    // finds nothing to do.
    QNetworkReply* r = reply;
    if (!r)
        return;
    reply = nullptr;
    const QNetworkReply::NetworkError error = r->error();
    // A cancel from the progress dialog, or any abort, arrives here as OperationCanceledError.
    if (error == QNetworkReply::OperationCanceledError) {
        dropSaveFile();
        emit downloadFailed(tr("Téléchargement annulé."));
    } else if (error != QNetworkReply::NoError) {
        dropSaveFile();
        emit downloadFailed(r->errorString());
    } else {
        const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Whatever is still buffered belongs to the package.
        if (saveFile) {
            const QByteArray rest = r->readAll();
            if (!rest.isEmpty()) {
                if (hash)
                    hash->addData(rest);
                saveFile->write(rest);
            }
        }
        // The digest is read only after the last buffered bytes have been added; without a hash it
        // stays empty.
        const QString actual = hash ? QString::fromLatin1(hash->result().toHex()) : QString();
        if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
            // A redirect that was not followed, or any other non-success answer, is no package.
            dropSaveFile();
            emit downloadFailed(tr("Réponse inattendue du serveur (HTTP %1).").arg(status.toInt()));
        } else if (hash && !expectedSha256.isEmpty()
                   && normalisedDigest(actual) != normalisedDigest(expectedSha256)) {
            // Compared before the commit: a bad package never replaces a file nor stays behind.
            dropSaveFile();
            hash.reset();
            emit verificationFailed(expectedSha256, actual);
        } else if (saveFile && !saveFile->commit()) {
            // A failed commit is reported and the save file released, so the package is not
            // opened.
            saveFile.reset();
            emit downloadFailed(tr("Échec de l’enregistrement du fichier."));
        } else {
            hash.reset();
            const QString path = targetPath;
            emit downloadFinished(path);
            // The saved package is handed to the desktop to open. With quitAfterInstall, the
            // application quits 100 ms later through the event loop, after this slot and the
            // listeners of the signals above have run.
            if (zrplatform::open_with_desktop(QUrl::fromLocalFile(path))) {
                emit installerLaunched(path);
                if (quitAfterInstall)
                    QTimer::singleShot(100, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
            } else {
                emit installerLaunchFailed(tr("Impossible d’ouvrir le fichier téléchargé."));
            }
        }
    }
    // The reply is deleted through the event loop, because this slot runs inside its finished
    // signal.
    r->deleteLater();
}

// ---------------------------------------------------------------- progress

void DownloadBinary::showProgressDialog(const QString& title, const QString& fileName)
{
    // Only one dialog exists at a time, and a second call keeps the first.
    if (progressDialog)
        return;
    auto* dialog = new QProgressDialog(dialogParent);
    dialog->setWindowTitle(title.isEmpty() ? tr("Téléchargement en cours…") : title);
    dialog->setLabelText(tr("Téléchargement du paquet\nFichier : %1").arg(fileName.isEmpty() ? tr("(inconnu)") : fileName));
    // The dialog shows at once and is neither closed nor reset at the maximum, so it stays until
    // the reply finishes and closeProgressDialog removes it.
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setRange(0, 100);
    dialog->setValue(0);
    dialog->setCancelButtonText(tr("Annuler"));
    dialog->setWindowModality(Qt::WindowModal);
    // Cancel aborts a running download. That finishes the reply with OperationCanceledError and
    // closes this dialog through the finished connection.
    connect(dialog, &QProgressDialog::canceled, this, [this] {
        if (reply && reply->isRunning())
            reply->abort();
    });
    progressDialog = dialog;
    // Rate sampling starts from zero bytes at the moment the dialog opens.
    lastReceived = 0;
    lastSampleMs = QDateTime::currentMSecsSinceEpoch();
    interaction().show_progress(*dialog);
}

void DownloadBinary::closeProgressDialog()
{
    if (!progressDialog)
        return;
    // The member is cleared before hide, and the dialog is deleted later, because this can run
    // inside the dialog's own cancel signal: cancel aborts the reply, and the reply's finished
    // signal calls here.
    QProgressDialog* dialog = progressDialog;
    progressDialog = nullptr;
    dialog->hide();
    dialog->deleteLater();
}

void DownloadBinary::updateProgressDialog(qint64 received, qint64 total)
{
    const QPointer<QProgressDialog> dialog = progressDialog;
    if (!dialog)
        return;
    // Without a known total, the range 0..0 shows a busy bar. Otherwise the percentage is clamped,
    // so 50 of 200 bytes gives 25.
    if (total < 1) {
        dialog->setRange(0, 0);
    } else {
        dialog->setRange(0, 100);
        const qint64 percent = std::clamp<qint64>(received * 100 / total, 0, 100);
        dialog->setValue(int(percent)); // may run events of a modal dialog
        // setValue on a modal dialog may run events that close or replace the dialog. The guarded
        // pointer and the comparison stop any further use of it.
        if (!dialog || dialog != progressDialog)
            return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 elapsed = now - lastSampleMs;
    // Statistics are recomputed at most every 250 ms. Example: 3145728 more bytes over 500 ms give
    // 6291456 bytes per second, shown as "6.00 Mo/s". The remaining time is the missing bytes
    // divided by that rate.
    if (elapsed < 250)
        return;
    const double rate = double(std::max<qint64>(received - lastReceived, 0)) * 1000.0 / double(elapsed);
    const QString rateText = rate > 0 ? tr("%1/s").arg(formatSize(qint64(rate))) : QStringLiteral("—");
    QString line;
    // With no total, or a rate of at most one byte per second, only the received amount is shown
    // and no remaining time is computed.
    if (total < 1 || rate <= 1.0) {
        if (received > 0)
            line = tr("\nReçu : %1  ·  Débit : %2").arg(formatSize(received), rateText);
    } else {
        line = tr("\nReçu : %1 / %2  ·  Débit : %3  ·  Restant : %4")
                   .arg(formatSize(received), formatSize(total), rateText,
                        formatDuration(qint64(double(total - received) / rate)));
    }
    // Everything from the first line break on is replaced, so each update rewrites the statistics
    // line instead of adding another.
    QString label = dialog->labelText();
    const int lineBreak = label.indexOf(QLatin1Char('\n'));
    if (lineBreak >= 0)
        label.truncate(lineBreak);
    dialog->setLabelText(label + line);
    // The sample base moves only when a line is written, so each rate covers at least 250 ms.
    lastReceived = received;
    lastSampleMs = now;
}
