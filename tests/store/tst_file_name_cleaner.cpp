//! labels: unit
// The one rule that makes a text (a frame time, a camera name read from an export) one file
// name in a folder: for snapshots, alarm pictures and the export's proposed name.
#include "store/FileNameCleaner.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class TestFileNameCleaner : public QObject
{
    Q_OBJECT

private slots:
    void cleanedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("frame time") << "2025-06-19 09:16:25.123.jpg" << "2025-06-19 09_16_25.123.jpg";
        QTest::newRow("every forbidden character") << "a\\b/c:d*e?f\"g<h>i|j.jpg" << "a_b_c_d_e_f_g_h_i_j.jpg";
        QTest::newRow("trailing dots and blanks") << "name?..  " << "name_";
        QTest::newRow("only dots and blanks") << ". . ." << "fichier";
        QTest::newRow("empty") << "" << "fichier";
        // Hidden no more, and still a JPEG by its suffix.
        QTest::newRow("no frame shown yet") << ".jpg" << "_.jpg";
        QTest::newRow("hidden") << ".hidden" << "_.hidden";
        QTest::newRow("parent folders") << "../../escaped" << "_.._.._escaped";
        QTest::newRow("absolute") << "/abs/olute" << "_abs_olute";
        QTest::newRow("control characters")
            << QString("a\tb\nc") + QChar(0) + "d" + QChar(0x7f) + "e" + QChar(0x85) + "f" << "a_b_c_d_e_f";
        QTest::newRow("accents and blanks kept") << "Entrée Hall é" << "Entrée Hall é";
        QTest::newRow("dash kept") << "-rf" << "-rf";
    }
    void cleanedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, cleaned);
        QCOMPARE(FileNameCleaner::clean(name), cleaned);
    }

    // A name with nothing left takes the caller's; one with something left never does.
    void callersNameWhenEmpty()
    {
        QCOMPARE(FileNameCleaner::clean("..", "CAMERA7"), QStringLiteral("CAMERA7"));
        QCOMPARE(FileNameCleaner::clean("   ", "CAMERA7"), QStringLiteral("CAMERA7"));
        QCOMPARE(FileNameCleaner::clean("/", "CAMERA7"), QStringLiteral("_"));
    }

    // Whatever the text, the name is one visible file directly in the folder.
    void oneFileInTheFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path() + "/a/b/out";
        QVERIFY(QDir().mkpath(folder));
        const QStringList names{"../../up", "/abs/olute", "..", ".", "a/../../b", "x\\..\\y", ".hidden", "\n"};
        for (const QString& text : names) {
            const QString name = FileNameCleaner::clean(text);
            QCOMPARE(QFileInfo(folder + "/" + name).absolutePath(), folder);
            QVERIFY2(!name.startsWith('.') && !name.contains('/'), qPrintable(name));
        }
    }
};

ZR_TEST_MAIN_CORE(TestFileNameCleaner)
#include "tst_file_name_cleaner.moc"
