// The texts an export writes: number forms, CSV fields, the flattenings of the JSON columns
// (malformed input included), the manifest and the README, and the ISO times read back.
#include "data/export/export_files.h"

#include <QTest>
#include <QTimeZone>

#include <limits>

using namespace qv;
using namespace qv::exportfiles;

// Pins the exact output of the export's text writers and the reading of its ISO times. Qt Test
// runs each slot ending in _data first, and then calls the slot of the same name once per row;
// QFETCH finds a value by its column name, so the names and types on both sides must agree.
// Results that come back as UTF-8 bytes are mostly decoded before they are compared, so that a
// failure prints readable accents. The tests keep no state between them and touch no files, so a
// row can be added or run alone. A changed expectation here means a changed file format for
// whoever reads the exports.
class TstExportFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The number form is the shortest text that reads back as the same double, with ".0" added to
    // whole values so that they stay recognisable as reals. Plain decimals run from 1e-6 up to
    // just below 1e21; outside that range the exponent form is used, with a sign on positive
    // exponents and no padding zeros.
    void realForms_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("whole") << 3.0 << QByteArray("3.0");
        QTest::newRow("fraction") << 12.5 << QByteArray("12.5");
        QTest::newRow("hundred") << 100.0 << QByteArray("100.0");
        QTest::newRow("shortest") << 0.1 << QByteArray("0.1");
        // The sum 0.1 + 0.2 gives this double. It takes 17 significant digits to tell it from 0.3,
        // so a writer limited to 15 or 16 digits fails here.
        QTest::newRow("round trip") << 0.30000000000000004 << QByteArray("0.30000000000000004");
        QTest::newRow("negative") << -7.25 << QByteArray("-7.25");
        QTest::newRow("zero") << 0.0 << QByteArray("0.0");
        // The sign of zero is kept. An integer shortcut for whole values would lose it and print
        // "0.0".
        QTest::newRow("negative zero") << -0.0 << QByteArray("-0.0");
        // Seventeen significant digits are followed by four filling zeros, which makes 21 digits
        // before the point: the longest whole number still written without an exponent.
        QTest::newRow("below 1e21") << 1.2345678901234568e20 << QByteArray("123456789012345680000.0");
        QTest::newRow("1e21") << 1e21 << QByteArray("1e+21");
        QTest::newRow("2.5e22") << 2.5e22 << QByteArray("2.5e+22");
        // The lower limit belongs to the decimal form. One decade down, the next row already
        // switches to "1e-7".
        QTest::newRow("1e-6 stays decimal") << 1e-6 << QByteArray("0.000001");
        QTest::newRow("1e-7") << 1e-7 << QByteArray("1e-7");
        QTest::newRow("1.5e-7") << 1.5e-7 << QByteArray("1.5e-7");
        // Infinity has no JSON number form; it comes out as this bare word.
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QByteArray("Infinity");
    }
    void realForms()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        QCOMPARE(realText(value), text);
    }

    // A field is put in quotes when it holds the separator (a semicolon), a quote, a line feed or
    // a carriage return. Other text passes unchanged, outer blanks included.
    void fields_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Farol esquerdo"
                               << "Farol esquerdo";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blanks kept") << "  x  "
                                     << "  x  ";
        QTest::newRow("semicolon") << "a;b"
                                   << "\"a;b\"";
        // Two steps meet here: the inner quotes are doubled, then the whole field is wrapped. say
        // "hi" has 8 characters and becomes 12: two more for the doubling and two for the
        // wrapping.
        QTest::newRow("quotes doubled") << "say \"hi\""
                                        << "\"say \"\"hi\"\"\"";
        QTest::newRow("line feed") << "a\nb"
                                   << "\"a\nb\"";
        // A lone carriage return must cause quoting too, since many CSV readers take it as the end
        // of a row.
        QTest::newRow("carriage return") << "a\rb"
                                         << "\"a\rb\"";
        // Quoting follows the separator in use, so a comma needs none.
        QTest::newRow("comma is no separator") << "a,b"
                                               << "a,b";
        QTest::newRow("formula as data") << "=1+2"
                                         << "=1+2";
        QTest::newRow("accents") << "Óleo; motor"
                                 << "\"Óleo; motor\"";
    }
    void fields()
    {
        QFETCH(QString, value);
        QFETCH(QString, field);
        // appendField adds to the buffer it is given. Starting from an empty one shows that it
        // writes the field alone, without a separator before or after it.
        QByteArray out;
        appendField(out, value.toUtf8());
        QCOMPARE(QString::fromUtf8(out), field);
    }

    // The three flattenings treat bad input differently. A list that is not a JSON array is handed
    // back as it was stored, so its text is not lost; attributes and damages give an empty text
    // instead. List items and attributes are joined with " | ", damages with " || ", because a
    // damage has inner separators of its own.
    void flattenings_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("list texts") << "list"
                                    << R"(["a","b"])"
                                    << "a | b";
        // The written kind of a number survives: 3 stays whole while 3.0 keeps its ".0", so the
        // values cannot all pass through one double on the way. Larger reals follow the same
        // exponent rule as realText, and texts lose their JSON quotes.
        QTest::newRow("list kinds") << "list"
                                    << R"([3, 3.0, -1.5, 1e21, true, false, null, "x"])"
                                    << "3 | 3.0 | -1.5 | 1e+21 | true | false | null | x";
        // Nested arrays and objects are written as compact JSON, without blanks after commas or
        // colons.
        QTest::newRow("list nested") << "list"
                                     << R"([[1,2],{"k":"v"}])"
                                     << R"([1,2] | {"k":"v"})";
        QTest::newRow("list empty") << "list"
                                    << "[]"
                                    << "";
        QTest::newRow("list blank text") << "list"
                                         << ""
                                         << "";
        QTest::newRow("list not json") << "list"
                                       << "ABC-123; 456"
                                       << "ABC-123; 456";
        // Valid JSON of the wrong shape is treated like unreadable text and returned unchanged.
        QTest::newRow("list not a list") << "list"
                                         << R"({"a":1})"
                                         << R"({"a":1})";
        QTest::newRow("list broken") << "list"
                                     << R"(["a",)"
                                     << R"(["a",)";
        QTest::newRow("attrs") << "attrs"
                               << R"([{"label":"Lado","value":"Esquerdo"},{"label":"Peso","value":2.0}])"
                               << "Lado: Esquerdo | Peso: 2.0";
        // A missing member reads as JSON null and is written as the word "null", for the value
        // here and for the label in the next row. The pair is kept, not dropped.
        QTest::newRow("attrs no value") << "attrs"
                                        << R"([{"label":"Cor"}])"
                                        << "Cor: null";
        QTest::newRow("attrs no label") << "attrs"
                                        << R"([{"value":true}])"
                                        << "null: true";
        // An array item that is not an object adds nothing, not even a "null: null" pair.
        QTest::newRow("attrs not objects") << "attrs"
                                           << R"(["x"])"
                                           << "";
        QTest::newRow("attrs not json") << "attrs"
                                        << "Lado: Esquerdo"
                                        << "";
        QTest::newRow("attrs object") << "attrs"
                                      << R"({"label":"x"})"
                                      << "";
        QTest::newRow("dmgs rating only") << "dmgs"
                                          << R"([{"rating":4}])"
                                          << "rating=4";
        QTest::newRow("dmgs location and description") << "dmgs"
                                                       << R"([{"location":"Frente","description":"Risco fundo"}])"
                                                       << "Frente — Risco fundo";
        // Shows the full pattern: location and type are joined by " / ", then description and
        // rating follow after dashes. Blanks around the texts are trimmed. The second damage has a
        // type alone, so it brings no separators with it.
        QTest::newRow("dmgs full, trimmed, two")
            << "dmgs"
            << R"([{"location":" Frente ","type":"Risco","description":" Dano ","rating":3.5},{"type":"Amolgadela"}])"
            << "Frente / Risco — Dano — rating=3.5 || Amolgadela";
        QTest::newRow("dmgs text rating") << "dmgs"
                                          << R"([{"rating":"alto"}])"
                                          << "rating=alto";
        QTest::newRow("dmgs empty object") << "dmgs"
                                           << R"([{}])"
                                           << "";
        // A location must be a text. The number 5 is not converted but ignored, which leaves
        // nothing to write, whereas a rating may be a number or a text.
        QTest::newRow("dmgs location not text") << "dmgs"
                                                << R"([{"location":5}])"
                                                << "";
        QTest::newRow("dmgs not json") << "dmgs"
                                       << "risco na porta"
                                       << "";
    }
    void flattenings()
    {
        QFETCH(QString, kind);
        QFETCH(QString, json);
        QFETCH(QString, text);
        const QByteArray in = json.toUtf8();
        // Any kind other than "list" and "attrs" falls through to flattenDamages, so a mistyped
        // kind in a row tests the damages and not what was meant.
        const QByteArray out = kind == u"list" ? flattenList(in) : kind == u"attrs" ? flattenAttributes(in) : flattenDamages(in);
        QCOMPARE(QString::fromUtf8(out), text);
    }

    // An unknown or empty stored language falls back to Portuguese, so callers get a usable
    // vocabulary for any stored value.
    void vocabularies_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::newRow("pt") << "pt"
                            << "pt"
                            << "nome";
        QTest::newRow("de") << "de"
                            << "de"
                            << "name";
        QTest::newRow("unknown") << "xx"
                                 << "pt"
                                 << "nome";
        QTest::newRow("empty") << ""
                               << "pt"
                               << "nome";
    }
    void vocabularies()
    {
        QFETCH(QString, stored);
        QFETCH(QString, language);
        QFETCH(QString, name);
        const Vocabulary &v = vocabulary(stored);
        QCOMPARE(v.language, language);
        // The column lists are read by position, so a vocabulary that is one name short would
        // shift the headings against the data. The counts catch a forgotten or doubled entry in
        // the languages tested.
        QCOMPARE(v.partsColumns.size(), 36);
        QCOMPARE(v.vehiclesColumns.size(), 16);
        QCOMPARE(v.availability.size(), 4);
        QCOMPARE(v.readme.size(), 10);
        QCOMPARE(v.partsColumns.at(1), name);
    }

    // The whole manifest is compared as one text, which fixes the order of the keys, the two-space
    // indent and the missing line feed at the end.
    void manifest()
    {
        ManifestData m;
        m.startedAt = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 0, 250), Qt::UTC);
        // 2900 ms after 09:05:00.250 is 09:05:03.150. The duration is cut to whole seconds, giving
        // 2, where rounding would give 3.
        m.exportedAt = m.startedAt.addMSecs(2900);
        m.language = QStringLiteral("xx \"ç\"");
        m.parts = 250;
        m.vehicles = 120;
        QCOMPARE(QString::fromUtf8(manifestText(m)),
                 QStringLiteral("{\n"
                                "  \"app\": \"DA Vezuvedi Desktop\",\n"
                                "  \"export_version\": 2,\n"
                                "  \"exported_at\": \"2026-03-07T09:05:03.150Z\",\n"
                                "  \"started_at\": \"2026-03-07T09:05:00.250Z\",\n"
                                "  \"duration_seconds\": 2,\n"
                                "  \"language_at_export\": \"xx \\\"ç\\\"\",\n"
                                "  \"counts\": {\n"
                                "    \"parts\": 250,\n"
                                "    \"vehicles\": 120\n"
                                "  }\n"
                                "}"));
    }

    // Two languages are compared in full. An empty expected text marks a row whose title,
    // underline and line count are checked instead.
    void readme_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("pt")
            << "pt"
            << QString::fromUtf8(
                   "Export DA Vezuvedi\n"
                   "==================\n"
                   "\n"
                   "Esta pasta contém uma cópia legível dos dados sincronizados na app desktop.\n"
                   "\n"
                   "Ficheiros:\n"
                   "  pecas.csv      Lista completa de peças (separador ;) — UTF-8 com BOM.\n"
                   "  viaturas.csv   Lista de viaturas.\n"
                   "  MANIFEST.json  Metadata do export (contagens, datas, versão).\n"
                   "\n"
                   "Para abrir em Excel:\n"
                   "  Ficheiro → Importar → CSV → escolher pecas.csv → separador \";\" + UTF-8.\n"
                   "\n"
                   "Para abrir em LibreOffice / Numbers basta duplo clique.\n"
                   "\n"
                   "Imagens: este export NÃO inclui fotos. Para teres todas as fotos das peças e viaturas em offline, "
                   "activa \"Imagens em offline\" em Configurações → continua a actualizar sozinho a cada sincronização.\n");
        QTest::newRow("fr") << "fr"
                            << QString::fromUtf8(
                                   "Export DA Vezuvedi\n"
                                   "==================\n"
                                   "\n"
                                   "Ce dossier contient une copie lisible des données synchronisées sur l'app desktop.\n"
                                   "\n"
                                   "Fichiers :\n"
                                   "  pecas.csv      Liste complète des pièces (séparateur ;) — UTF-8 avec BOM.\n"
                                   "  viaturas.csv   Liste des véhicules.\n"
                                   "  MANIFEST.json  Métadonnées de l'export (compteurs, dates, version).\n"
                                   "\n"
                                   "Pour ouvrir dans Excel :\n"
                                   "  Fichier → Importer → CSV → choisir pecas.csv → séparateur \" ;\" + UTF-8.\n"
                                   "\n"
                                   "Sous LibreOffice / Numbers, double-clic suffit.\n"
                                   "\n"
                                   "Images : cet export N'INCLUT PAS les photos. Pour avoir toutes les photos hors ligne, "
                                   "activez \"Images hors ligne\" dans Paramètres — mis à jour à chaque synchronisation.\n");
        QTest::newRow("es title underline") << "es" << QString();
    }
    void readme()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        const QString out = QString::fromUtf8(readmeText(vocabulary(language)));
        // This return path belongs to rows without a full text. It must come before the comparison
        // below, which would otherwise expect an empty README.
        if (text.isEmpty()) {
            const QStringList lines = out.split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), 17); // sixteen lines, the last one ended too
            QCOMPARE(lines.at(0), QString::fromUtf8("Exportación DA Vezuvedi"));
            // The underline is as long as the title in characters, not in bytes: "Exportación DA
            // Vezuvedi" has 23 characters but takes 24 bytes in UTF-8 because of the ó.
            QCOMPARE(lines.at(1), QString(23, QLatin1Char('=')));
            return;
        }
        QCOMPARE(out, text);
    }

    // The reader accepts no fraction or one of up to six digits, and either Z or an offset from
    // UTC. An invalid QDateTime in the second column stands for a text that must be refused.
    void isoTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("utc"); // invalid: unreadable
        const QDateTime base(QDate(2026, 3, 7), QTime(9, 5, 0), Qt::UTC);
        QTest::newRow("no fraction") << "2026-03-07T09:05:00Z" << base;
        QTest::newRow("three digits") << "2026-03-07T09:05:00.123Z" << base.addMSecs(123);
        // Digits past the milliseconds are dropped, as QDateTime holds no finer time.
        QTest::newRow("six digits") << "2026-03-07T09:05:00.123456Z" << base.addMSecs(123);
        // The fraction is a decimal part of a second, so .5 means 500 ms and not 5 ms.
        QTest::newRow("one digit") << "2026-03-07T09:05:00.5Z" << base.addMSecs(500);
        QTest::newRow("offset") << "2026-03-07T10:05:00+01:00" << base;
        // A seventh digit makes the whole text unreadable; it is not shortened to six.
        QTest::newRow("seven digits") << "2026-03-07T09:05:00.1234567Z" << QDateTime();
        QTest::newRow("garbage") << "ontem" << QDateTime();
        QTest::newRow("bad month") << "2026-13-07T09:05:00Z" << QDateTime();
    }
    void isoTimes()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, utc);
        const std::optional<QDateTime> t = parseIso(text);
        // Compares success with expectation first, so a text that is wrongly refused fails here
        // and the optional is not read while empty.
        QCOMPARE(t.has_value(), utc.isValid());
        if (t)
            QCOMPARE(t->toUTC(), utc);
        // Writing and reading back must give the same instant. The 678 ms in base() make a lost
        // fraction visible. This does not depend on the row and simply runs again with each.
        QCOMPARE(*parseIso(isoUtc(base())), base());
    }

private:
    // Separate from the local variable of the same name in isoTimes_data, which hides this
    // function there and holds another date.
    static QDateTime base() { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC); }
};

// Runs on a QCoreApplication, so the test needs no display. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstExportFiles)
#include "tst_export_files.moc"
