//! labels: unit
// Rules of the source tree that the compiler does not check: production code never includes
// test code, and a source file past 1500 lines has its reason in ARCHITECTURE.md.
#include "tests/support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

// Every check reads files relative to root, which initTestCase must set first from ZR_SOURCE_DIR.
class TestSourceLayout : public QObject
{
    Q_OBJECT

    QDir root;

    // Source files under `folder` (relative to the source root), build folders left out.
    QStringList sources(const QString& folder) const
    {
        QStringList found;
        QDirIterator it(root.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = root.relativeFilePath(it.next());
            // The path is relative to root, so these prefixes match top-level names such as
            // "build-debug" or ".git".
            if (!path.startsWith(QLatin1String("build")) && !path.startsWith(QLatin1Char('.')))
                found << path;
        }
        // Sorting keeps the order of failure messages stable between runs.
        found.sort();
        return found;
    }

    QByteArray read(const QString& path) const
    {
        QFile f(root.filePath(path));
        // A file that cannot be opened reads as empty, so it counts as 0 lines and has no
        // includes.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        const QString dir = qEnvironmentVariable("ZR_SOURCE_DIR");
        QVERIFY2(!dir.isEmpty(), "ZR_SOURCE_DIR is not set");
        root = QDir(dir);
        // The presence of ARCHITECTURE.md confirms that the variable points at the source root.
        QVERIFY(root.exists(QStringLiteral("ARCHITECTURE.md")));
    }

    void productionIncludesNoTests_data()
    {
        // Every folder of the program's own code (a new subsystem folder too); tests, benchmarks
        // and fuzz targets are the test side.
        QTest::addColumn<QString>("folder");
        const QStringList testSide{QStringLiteral("tests"), QStringLiteral("bench"), QStringLiteral("fuzz")};
        int folders = 0;
        // Each remaining top-level folder becomes one data row; test-side folders, build folders
        // and folders with no sources are skipped.
        for (const QString& top : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (testSide.contains(top) || top.startsWith(QLatin1String("build")) || sources(top).isEmpty())
                continue;
            QTest::newRow(qPrintable(top)) << top;
            ++folders;
        }
        // Requiring at least 10 rows keeps a wrong root from passing with nothing checked.
        QVERIFY(folders >= 10);
    }

    void productionIncludesNoTests()
    {
        QFETCH(QString, folder);
        const QStringList files = sources(folder);
        // Captures the path between quotes or angle brackets of each include line; MultilineOption
        // makes ^ match at every line start.
        const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*[\"<]([^\">]*)[\">]"),
                                         QRegularExpression::MultilineOption);
        QStringList offenders;
        for (const QString& file : files) {
            const QString text = QString::fromUtf8(read(file));
            for (auto m = include.globalMatch(text); m.hasNext();) {
                const QString target = m.next().captured(1);
                // Example: "tests/support/Wait.h" and "lib/tests/x.h" are counted, but
                // "mytests/x.h" is not.
                if (target.startsWith(QLatin1String("tests/")) || target.contains(QLatin1String("/tests/")))
                    offenders << file + QStringLiteral(": ") + target;
            }
        }
        QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(QLatin1Char('\n'))));
    }

    void largeFilesHaveTheirReason()
    {
        const QString map = QString::fromUtf8(read(QStringLiteral("ARCHITECTURE.md")));
        QStringList files;
        // Unlike the data function, this also takes in tests, bench and fuzz.
        for (const QString& top : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (!top.startsWith(QLatin1String("build")) && !top.startsWith(QLatin1Char('.')))
                files << sources(top);
        QVERIFY(files.size() > 100);
        QStringList unexplained;
        for (const QString& file : files) {
            // Lines are counted as '\n' characters, so a last line without a newline is not
            // counted.
            const int lines = read(file).count('\n');
            // The file must appear in backticks with its root-relative path, for example
            // `support/TestBandwidth.cpp`.
            if (lines > 1500 && !map.contains(QLatin1Char('`') + file + QLatin1Char('`')))
                unexplained << file + QStringLiteral(" (") + QString::number(lines) + QStringLiteral(" lines)");
        }
        QVERIFY2(unexplained.isEmpty(), qPrintable(unexplained.join(QLatin1Char('\n'))));
    }
};

ZR_TEST_MAIN_CORE(TestSourceLayout)
#include "tst_source_layout.moc"
