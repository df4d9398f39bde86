//! labels: unit
#include "store/Encrypt.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <openssl/evp.h>

namespace {

// The same key and IV text is used in two forms: the first 32 and 16 characters as raw bytes (the
// text form), or the whole string decoded from hex (the hex form).
const QByteArray kKeyText = "5e1a9c07b3d24f68a0c19e7d42b8f3a6150de9c37a8b64f2d09c1e5b7a3f6d28";
const QByteArray kIvText = "9c4e2a7f1b6d30854e7a2c9f0b3d6e18";

// The two forms of the constants, as openssl's -K/-iv hexadecimal arguments.
QByteArray textFormKeyHex() { return kKeyText.left(32).toHex(); }
// openssl takes -K and -iv as hex. The text form's raw bytes are therefore hex-encoded here, while
// the hex form passes the constants as they are.
QByteArray textFormIvHex() { return kIvText.left(16).toHex(); }

// Performs one AES-256-CBC pass with OpenSSL's default PKCS padding. On any failed step it returns
// an empty array with *ok false. A wrong key usually shows up as bad padding in the Final call.
QByteArray aes(const QByteArray& data, const QByteArray& key, const QByteArray& iv, bool encrypt, bool* ok)
{
    *ok = false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Padding adds at most one 16-byte block, so data.size() + 16 is enough room for either
    // direction.
    QByteArray out(data.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    // The && chain stops at the first failing step, so n1 and n2 are only trusted when good is
    // true.
    bool good = encrypt
        ? EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, k, v) == 1
            && EVP_EncryptUpdate(ctx, o, &n1, in, data.size()) == 1 && EVP_EncryptFinal_ex(ctx, o + n1, &n2) == 1
        : EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, k, v) == 1
            && EVP_DecryptUpdate(ctx, o, &n1, in, data.size()) == 1 && EVP_DecryptFinal_ex(ctx, o + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    *ok = good;
    // n1 + n2 is the real output length; the rest of the buffer's spare room is cut off.
    return good ? out.left(n1 + n2) : QByteArray();
}

// Produces ciphertext in the hex form. The ok flag is dropped; callers check the result
// themselves.
QByteArray hexFormEncrypt(const QByteArray& plain)
{
    bool ok = false;
    return aes(plain, QByteArray::fromHex(kKeyText), QByteArray::fromHex(kIvText), true, &ok);
}

// Truncate makes sure that a path written earlier loses its old bytes.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the openssl command line with the plaintext on standard input. A failed start or a nonzero
// exit gives an empty array, which the caller reports as "openssl enc failed".
QByteArray opensslEnc(const QByteArray& plain, const QByteArray& keyHex, const QByteArray& ivHex)
{
    QProcess p;
    p.start("openssl", {"enc", "-aes-256-cbc", "-K", QString::fromLatin1(keyHex), "-iv", QString::fromLatin1(ivHex)});
    if (!p.waitForStarted())
        return QByteArray();
    p.write(plain);
    p.closeWriteChannel();
    p.waitForFinished();
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

} // namespace

class TestEncrypt : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // "one block exactly" holds 16 bytes, so padding adds a whole extra block. "large" checks a
    // multi-block file.
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("json") << QByteArray(R"({"cameras":[{"cam_id":1,"cam_name":"Entrée"}]})");
        QTest::newRow("one block exactly") << QByteArray("0123456789abcdef");
        QTest::newRow("not json") << QByteArray("plain words");
        QTest::newRow("large") << QByteArray(100000, 'z');
    }

    void roundTrip()
    {
        QFETCH(QByteArray, plain);
        const QString path = dir.filePath("round.bin");
        Encrypt e;
        zrtest::LogCatcher log;
        QCOMPARE(e.encrypt_to_file(plain.toStdString(), path), 1);
        // PKCS padding always adds 1 to 16 bytes. For example, 11 bytes give 16, 16 bytes give 32,
        // and 100000 bytes give (6250 + 1) × 16 = 100016.
        const qint64 expectedSize = (plain.size() / 16 + 1) * 16;
        QCOMPARE(QFileInfo(path).size(), expectedSize);
        QCOMPARE(QByteArray::fromStdString(e.decrypt_file(path)), plain);
        QVERIFY2(log.texts().isEmpty(), qPrintable(log.texts().join('\n')));
    }

    // An empty plaintext is pure padding: 0 / 16 + 1 = 1 block of 16 bytes. It decrypts back to an
    // empty string with no log line.
    void emptyPlaintextIsOneBlock()
    {
        const QString path = dir.filePath("empty-plain.bin");
        Encrypt e;
        zrtest::LogCatcher log;
        QCOMPARE(e.encrypt_to_file(std::string(), path), 1);
        QCOMPARE(QFileInfo(path).size(), qint64(16));
        QCOMPARE(e.decrypt_file(path), std::string());
        QVERIFY(log.texts().isEmpty());
    }

    void opensslFiles_data()
    {
        QTest::addColumn<bool>("hexForm");
        QTest::newRow("text form") << false;
        QTest::newRow("hex form") << true;
    }

    // Files made by the openssl command line with either form decrypt, without a log line.
    void opensslFiles()
    {
        QFETCH(bool, hexForm);
        const QByteArray plain = R"({"cam_id":12,"cam_name":"Quai 3"})";
        const QByteArray cipher = hexForm ? opensslEnc(plain, kKeyText, kIvText)
                                          : opensslEnc(plain, textFormKeyHex(), textFormIvHex());
        QVERIFY2(!cipher.isEmpty(), "openssl enc failed");
        const QString path = dir.filePath("openssl.bin");
        writeBytes(path, cipher);
        zrtest::LogCatcher log;
        QCOMPARE(QByteArray::fromStdString(Encrypt().decrypt_file(path)), plain);
        QVERIFY2(log.texts().isEmpty(), qPrintable(log.texts().join('\n')));
    }

    // A hex-form file whose text-form decryption happens to end in valid padding must not come
    // back as the text form's garbage.
    void hexFormFilePassingTextPaddingByChance()
    {
        QByteArray plain;
        QByteArray cipher;
        // Encrypts numbered candidates in the hex form until one also decrypts under the text form
        // with valid padding. Random padding passes about once in 256 tries, so 20000 tries are
        // ample.
        for (int i = 0; i < 20000 && plain.isEmpty(); ++i) {
            const QByteArray candidate = QByteArray(R"({"tag_id":")") + QByteArray::number(i) + "\"}";
            const QByteArray c = hexFormEncrypt(candidate);
            bool ok = false;
            aes(c, kKeyText.left(32), kIvText.left(16), false, &ok);
            if (ok) {
                plain = candidate;
                cipher = c;
            }
        }
        QVERIFY2(!plain.isEmpty(), "no colliding plaintext found");
        const QString path = dir.filePath("collide.bin");
        writeBytes(path, cipher);
        zrtest::LogCatcher log;
        // The expected result is the hex-form plaintext, not the text-form bytes that happened to
        // pass padding.
        QCOMPARE(QByteArray::fromStdString(Encrypt().decrypt_file(path)), plain);
        QVERIFY(log.texts().isEmpty());
    }

    // The decoded key must be 32 bytes and the IV 16 bytes, equal to the hex constants decoded by
    // Qt.
    void hexKeyDecoding()
    {
        unsigned char key[32];
        unsigned char iv[16];
        QVERIFY(Encrypt().decode_hex_key_iv(key, iv));
        QCOMPARE(QByteArray(reinterpret_cast<char*>(key), 32), QByteArray::fromHex(kKeyText));
        QCOMPARE(QByteArray(reinterpret_cast<char*>(iv), 16), QByteArray::fromHex(kIvText));
    }

    // The expected lines are exact and in order. 67108865 is Encrypt::kMaxFileSize + 1, the size
    // given to the "huge" file.
    void badFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("expectedLog");
        // An empty file logs only "read failed", with no open error: read_file returns 0 for it,
        // as readFileCounts shows.
        QTest::newRow("empty") << "empty" << QStringList{"[ERROR] Encrypt :: Decrypt file :: read failed"};
        QTest::newRow("missing") << "missing"
                                 << QStringList{"[ERROR] Encrypt :: read file :: open failed: No such file or directory",
                                                "[ERROR] Encrypt :: Decrypt file :: read failed"};
        QTest::newRow("not a multiple of 16") << "odd" << QStringList{"[ERROR] Encrypt :: Decrypt file :: decrypt failed"};
        QTest::newRow("garbage blocks") << "garbage" << QStringList{"[ERROR] Encrypt :: Decrypt file :: decrypt failed"};
        QTest::newRow("oversized") << "huge"
                                   << QStringList{"[ERROR] Encrypt :: read file :: file too large: 67108865",
                                                  "[ERROR] Encrypt :: Decrypt file :: read failed"};
    }

    void badFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, expectedLog);
        const QString path = dir.filePath("bad-" + kind + ".bin");
        if (kind == "empty") {
            writeBytes(path, QByteArray());
        } else if (kind == "odd") {
            QByteArray c = hexFormEncrypt("{\"a\":1}");
            // Appending 3 bytes to valid ciphertext leaves a length that is not a multiple of 16.
            writeBytes(path, c + "xyz");
        } else if (kind == "garbage") {
            // Padding that fails under both keys: a block of zeros decrypts to noise; try until
            // neither form accepts it (a chance success would be a different, valid test).
            QByteArray block(32, '\0');
            bool okText = true, okHex = true;
            // The low two bytes of i are written into the first block, so up to 65536 different
            // blocks are tried until both key forms reject the padding.
            for (int i = 0; okText || okHex; ++i) {
                block[0] = char(i);
                block[1] = char(i >> 8);
                aes(block, kKeyText.left(32), kIvText.left(16), false, &okText);
                aes(block, QByteArray::fromHex(kKeyText), QByteArray::fromHex(kIvText), false, &okHex);
            }
            writeBytes(path, block);
        } else if (kind == "huge") {
            // resize sets the size one byte past the limit, so the size check fails before any
            // read.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(Encrypt::kMaxFileSize + 1)); // sparse: no 64 MiB written
        }
        zrtest::LogCatcher log;
        QCOMPARE(Encrypt().decrypt_file(path), std::string());
        QCOMPARE(log.texts(), expectedLog);
        // Removing the file keeps the large sparse file from staying in the shared folder.
        QFile::remove(path);
    }

    void readFileCounts()
    {
        Encrypt e;
        // The pointer starts non-null, so the check below shows that read_file itself sets it to
        // nullptr for an empty file.
        unsigned char* buffer = reinterpret_cast<unsigned char*>(0x1);
        const QString empty = dir.filePath("count-empty.bin");
        writeBytes(empty, QByteArray());
        QCOMPARE(e.read_file(empty, &buffer), 0);
        QVERIFY(buffer == nullptr);

        const QString some = dir.filePath("count-some.bin");
        writeBytes(some, "hello");
        // For a non-empty file, read_file returns the byte count and a buffer that the caller must
        // release with free().
        QCOMPARE(e.read_file(some, &buffer), 5);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(buffer), 5), QByteArray("hello"));
        free(buffer);

        zrtest::LogCatcher log;
        // A null out-pointer and a zero-length write are both rejected with -1 and one log line
        // each. The file keeps "hello".
        QCOMPARE(e.read_file(some, nullptr), -1);
        QCOMPARE(e.write_to_file(some, reinterpret_cast<const unsigned char*>("x"), 0), -1);
        QCOMPARE(log.texts(), QStringList({"[ERROR] Encrypt :: read file :: invalid args",
                                           "[ERROR] Encrypt :: write to file :: invalid args"}));
        QCOMPARE(readBytes(some), QByteArray("hello"));
    }

    void writesIntoMissingFolders()
    {
        const QString path = dir.filePath("a/b/c/index.zrnfo");
        QVERIFY(!QFileInfo::exists(dir.filePath("a")));
        // encrypt_to_file creates the missing a/b/c folders itself.
        QCOMPARE(Encrypt().encrypt_to_file("{\"cameras\":[]}", path), 1);
        QCOMPARE(Encrypt().decrypt_file(path), std::string("{\"cameras\":[]}"));
    }

    void unwritableFolderFails()
    {
        const QString blocker = dir.filePath("blocker");
        writeBytes(blocker, "file, not folder");
        zrtest::LogCatcher log;
        // "blocker" is a regular file, so the sub folder cannot be created. The write returns -1
        // and logs the folder it could not make.
        QCOMPARE(Encrypt().encrypt_to_file("{}", blocker + "/sub/x.zrnfo"), -1);
        QCOMPARE(log.texts(), QStringList({"[ERROR] Encrypt :: write to file :: cannot create directory: "
                                           + blocker + "/sub"}));
    }

    void overwritingLongerFileTruncates()
    {
        const QString path = dir.filePath("overwrite.bin");
        writeBytes(path, QByteArray(1000, 'q'));
        QCOMPARE(Encrypt().encrypt_to_file("{\"x\":1}", path), 1);
        const QByteArray onDisk = readBytes(path);
        // A 7-byte plaintext gives one 16-byte block, so none of the 1000 old bytes remain.
        QCOMPARE(onDisk.size(), 16);
        bool ok = false;
        // The fresh file decrypts with the text-form key, so that is the form encrypt_to_file
        // writes.
        QCOMPARE(aes(onDisk, kKeyText.left(32), kIvText.left(16), false, &ok), QByteArray("{\"x\":1}"));
        QVERIFY(ok);
    }

    // A rewrite that fails midway (the disk is full, the process ends) leaves the file as it
    // was, never cut short: the day's camera list is read back from it.
    void failedRewriteKeepsTheFileWhole()
    {
        const QString path = dir.filePath("kept/index.zrnfo");
        QCOMPARE(Encrypt().encrypt_to_file("{\"cameras\":[]}", path), 1);
        const QByteArray before = readBytes(path);
        const std::string longer(64 * 1024, 'x');
        zrtest::LogCatcher log;
        {
            // The limit lasts only for this block. If it cannot be set, the test is skipped rather
            // than failed.
            zrtest::FileSizeLimit limit(4096);
            if (!limit.unavailable().isEmpty())
                QSKIP(qPrintable(limit.unavailable()));
            // A 64 KiB plaintext cannot fit under a 4096-byte limit, so the write must fail.
            QCOMPARE(Encrypt().encrypt_to_file(longer, path), -1);
        }
        QVERIFY(log.contains("[ERROR] Encrypt :: write to file :: write failed: "));
        QCOMPARE(readBytes(path), before);
        // Hidden files are listed too, so a partial file left next to index.zrnfo would show up
        // here.
        QCOMPARE(QDir(dir.filePath("kept")).entryList(QDir::Files | QDir::Hidden), QStringList({"index.zrnfo"}));
        // Without the fault the same rewrite takes.
        QCOMPARE(Encrypt().encrypt_to_file(longer, path), 1);
        QCOMPARE(Encrypt().decrypt_file(path), longer);
    }

    void pathsKeepEveryCharacter()
    {
        // Accents, CJK characters and a currency sign in the folder name must reach the file
        // system unchanged in both directions.
        const QString path = dir.filePath("Caméra 東京 €/index.zrnfo");
        QCOMPARE(Encrypt().encrypt_to_file("{\"k\":\"v\"}", path), 1);
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(Encrypt().decrypt_file(path), std::string("{\"k\":\"v\"}"));
    }
};

ZR_TEST_MAIN_CORE(TestEncrypt)
#include "tst_encrypt.moc"
