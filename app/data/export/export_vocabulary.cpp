/*
 * Holds the wording of an export in six languages and hands out the set for a language code. The
 * sets are built together on the first request, kept for the life of the process and shared by
 * reference, with Portuguese standing in for a code that has no set. Their lists are read by
 * position, not by key: header i names the cell that the table writer fills from its column i, and
 * label i belongs to the stored availability i + 1. A list must therefore keep the same length and
 * order in every language.
 */
#include "data/export/export_files.h"

#include <QHash>

namespace qv::exportfiles {

namespace {

// Decodes the literals as UTF-8, so accented text such as "Disponível" comes out right only while
// this source is compiled with UTF-8 literals. Items are separated by commas alone: a forgotten
// comma still compiles, because C++ joins neighbouring literals, and it shortens the list by one
// and shifts the rest.
QStringList list(std::initializer_list<const char *> items)
{
    QStringList out;
    // The item count is known beforehand, so one allocation is enough; the cast turns the unsigned
    // size into Qt's signed one.
    out.reserve(qsizetype(items.size()));
    for (const char *s : items)
        out << QString::fromUtf8(s);
    return out;
}

// Fills one set after another and stores each under its own code. Called once, from the static in
// vocabulary(), so its cost falls on the first lookup. A new language needs all the fields filled
// like those below, then its own insert.
QHash<QString, Vocabulary> build()
{
    QHash<QString, Vocabulary> all;
    Vocabulary pt;
    pt.language = QStringLiteral("pt");
    // 36 names, one for each entry of kPartColumns in export_tables.cpp and in that order. For
    // example, index 3 is "preco_custo" there over the column p0, and index 9 is "disponibilidade"
    // over avail. The names are plain ASCII, without accents, as are the header names of the other
    // languages.
    pt.partsColumns = list({"id_qv",
                            "nome",
                            "quantidade",
                            "preco_custo",
                            "preco_1",
                            "preco_2",
                            "iva_incluido",
                            "condicao",
                            "estado",
                            "disponibilidade",
                            "marca",
                            "modelo",
                            "variante",
                            "combustivel",
                            "ano",
                            "motorizacao",
                            "cc",
                            "kw",
                            "cv",
                            "codigo_motor",
                            "fabricante_motor",
                            "localizacao",
                            "descricao",
                            "notas_internas",
                            "notas_extra",
                            "referencias",
                            "atributos",
                            "danos",
                            "peso_kg",
                            "comprimento_mm",
                            "largura_mm",
                            "altura_mm",
                            "imagem_url",
                            "video_url",
                            "criado_em",
                            "actualizado_em"});
    // 16 names matching kVehicleColumns. The order differs from the parts list, so parts of one
    // cannot be pasted into the other: here the year (index 6) comes before the fuel (index 9),
    // while in the parts list the fuel (13) comes before the year (14).
    pt.vehiclesColumns = list({"id_qv", "matricula", "vin", "marca", "modelo", "variante", "ano", "kms", "cor", "combustivel",
                               "estado_inventario", "estado_despoluicao", "estado_desmantelamento", "localizacao", "criado_em",
                               "actualizado_em"});
    // Exactly four labels, for the stored values 1 to 4: 1 is "Disponível" and 4 is "Resíduo". The
    // table writer reads indexes 0 to 3 without checking the length, so a shorter list would be
    // read out of range. The first one also stands for a part whose availability is NULL.
    pt.availability = list({"Disponível", "Sem Stock", "Reservado", "Resíduo"});
    // The two words are written into the "iva_incluido" cells: this one when the stored value is
    // 1, the other for anything else, NULL included.
    pt.yes = QStringLiteral("sim");
    pt.no = QStringLiteral("nao");
    // Ten lines: title, introduction, files heading, three file descriptions, Excel heading, Excel
    // steps, LibreOffice hint and the note on images. The other languages keep the same ten in the
    // same order. The last item spans several source lines without commas on purpose, as it is a
    // single string.
    pt.readme = list({"Export DA Vezuvedi", "Esta pasta contém uma cópia legível dos dados sincronizados na app desktop.",
                      "Ficheiros:", "Lista completa de peças (separador ;) — UTF-8 com BOM.", "Lista de viaturas.",
                      "Metadata do export (contagens, datas, versão).",
                      "Para abrir em Excel:", "Ficheiro → Importar → CSV → escolher pecas.csv → separador \";\" + UTF-8.",
                      "Para abrir em LibreOffice / Numbers basta duplo clique.",
                      "Imagens: este export NÃO inclui fotos. Para teres todas as fotos das peças e viaturas em "
                      "offline, activa \"Imagens em offline\" em Configurações → continua a actualizar sozinho a "
                      "cada sincronização."});
    // Stores a copy, so the set must be complete by now; a later change to pt would not reach the
    // hash. This entry has to exist, because vocabulary() falls back to it without testing that it
    // was found.
    all.insert(pt.language, pt);

    // Each language starts from a fresh, empty set, so a field left out would stay at its default
    // rather than take the Portuguese text.
    Vocabulary en;
    en.language = QStringLiteral("en");
    // Laid out three to a line, but still 36 in the same order, so index 18 ("hp") is on the
    // seventh line. Translating a name changes the heading alone: the number below it is copied as
    // stored, with no conversion of units.
    en.partsColumns = list({"id_qv",        "name",        "quantity",
                            "cost_price",   "price_1",     "price_2",
                            "vat_included", "condition",   "state",
                            "availability", "make",        "model",
                            "variant",      "fuel",        "year",
                            "motorization", "cc",          "kw",
                            "hp",           "engine_code", "engine_manufacturer",
                            "location",     "description", "internal_notes",
                            "extra_notes",  "references",  "attributes",
                            "damages",      "weight_kg",   "length_mm",
                            "width_mm",     "height_mm",   "image_url",
                            "video_url",    "created_at",  "updated_at"});
    // Index 7 ("kms") heads the column kms and index 10 ("inventory_state") heads inv_lbl. The
    // three state columns are copied from the database as stored, so their contents do not follow
    // the language chosen here.
    en.vehiclesColumns = list({"qv_id", "plate", "vin", "make", "model", "variant", "year", "kms", "color", "fuel",
                               "inventory_state", "depollution_state", "dismantling_state", "location", "created_at",
                               "updated_at"});
    // Translations by position: a stored 2 that reads "Sem Stock" in a Portuguese export reads
    // "Out of Stock" here.
    en.availability = list({"Available", "Out of Stock", "Reserved", "Waste"});
    en.yes = QStringLiteral("yes");
    en.no = QStringLiteral("no");
    // The Excel steps name pecas.csv in every language, since the file name is not translated. If
    // the parts file is ever renamed, this line has to change in all six sets.
    en.readme = list({"DA Vezuvedi Export", "This folder holds a readable copy of the data synced on the desktop app.",
                      "Files:", "Full parts list (separator ;) — UTF-8 with BOM.", "Vehicles list.",
                      "Export metadata (counts, dates, version).",
                      "To open in Excel:", "File → Import → CSV → pick pecas.csv → separator \";\" + UTF-8.",
                      "In LibreOffice / Numbers just double-click.",
                      "Images: this export does NOT include photos. To get all part and vehicle photos offline, "
                      "enable \"Offline images\" in Settings — it stays updated on every sync."});
    all.insert(en.language, en);

    Vocabulary es;
    es.language = QStringLiteral("es");
    // "ano" and "danos" at indexes 14 and 27 are written without the tilde to keep the header
    // ASCII. They match the Portuguese spelling, but each language has its own full list, so
    // editing one leaves the other alone.
    es.partsColumns = list({"id_qv",
                            "nombre",
                            "cantidad",
                            "precio_coste",
                            "precio_1",
                            "precio_2",
                            "iva_incluido",
                            "condicion",
                            "estado",
                            "disponibilidad",
                            "marca",
                            "modelo",
                            "variante",
                            "combustible",
                            "ano",
                            "motorizacion",
                            "cc",
                            "kw",
                            "cv",
                            "codigo_motor",
                            "fabricante_motor",
                            "localizacion",
                            "descripcion",
                            "notas_internas",
                            "notas_extra",
                            "referencias",
                            "atributos",
                            "danos",
                            "peso_kg",
                            "longitud_mm",
                            "ancho_mm",
                            "altura_mm",
                            "imagen_url",
                            "video_url",
                            "creado_en",
                            "actualizado_en"});
    es.vehiclesColumns = list({"id_qv", "matricula", "vin", "marca", "modelo", "variante", "ano", "kms", "color", "combustible",
                               "estado_inventario", "estado_descontaminacion", "estado_desmantelamiento", "localizacion",
                               "creado_en", "actualizado_en"});
    // Labels are cell contents, not headings, and may carry accents or spaces; appendField puts
    // them into the row.
    es.availability = list({"Disponible", "Sin Stock", "Reservado", "Residuo"});
    // Written without its accent, as "nao" is in the Portuguese set, so a filter on this column
    // has to look for "si".
    es.yes = QStringLiteral("si");
    es.no = QStringLiteral("no");
    // Quotation marks inside a line are escaped for C++ only; the text itself holds plain quotes,
    // as around the separator in the Excel steps.
    es.readme = list({"Exportación DA Vezuvedi",
                      "Esta carpeta contiene una copia legible de los datos sincronizados en la app de escritorio.",
                      "Archivos:", "Lista completa de piezas (separador ;) — UTF-8 con BOM.", "Lista de vehículos.",
                      "Metadatos de la exportación (conteos, fechas, versión).",
                      "Para abrir en Excel:", "Archivo → Importar → CSV → elegir pecas.csv → separador \";\" + UTF-8.",
                      "En LibreOffice / Numbers basta con doble clic.",
                      "Imágenes: esta exportación NO incluye fotos. Para tener todas las fotos en offline, activa "
                      "\"Imágenes sin conexión\" en Configuración — se mantiene actualizado en cada sincronización."});
    all.insert(es.language, es);

    Vocabulary fr;
    fr.language = QStringLiteral("fr");
    // Index 6, "tva_incluse", heads the cells that hold "oui" or "non", and indexes 32 and 33,
    // "image_url" and "video_url", head the two flattened lists of the columns imgs and vids.
    fr.partsColumns = list({"id_qv",
                            "nom",
                            "quantite",
                            "prix_cout",
                            "prix_1",
                            "prix_2",
                            "tva_incluse",
                            "condition",
                            "etat",
                            "disponibilite",
                            "marque",
                            "modele",
                            "variante",
                            "carburant",
                            "annee",
                            "motorisation",
                            "cc",
                            "kw",
                            "ch",
                            "code_moteur",
                            "fabricant_moteur",
                            "emplacement",
                            "description",
                            "notes_internes",
                            "notes_extra",
                            "references",
                            "attributs",
                            "dommages",
                            "poids_kg",
                            "longueur_mm",
                            "largeur_mm",
                            "hauteur_mm",
                            "image_url",
                            "video_url",
                            "cree_le",
                            "maj_le"});
    // The last two names, "cree_le" and "maj_le", are indexes 14 and 15 and head c_at and u_at,
    // which are also the last two columns of the parts list, at 34 and 35.
    fr.vehiclesColumns = list({"id_qv", "plaque", "vin", "marque", "modele", "variante", "annee", "kms", "couleur", "carburant",
                               "etat_inventaire", "etat_depollution", "etat_demantelement", "emplacement", "cree_le", "maj_le"});
    fr.availability = list({"Disponible", "Rupture", "Réservé", "Déchet"});
    fr.yes = QStringLiteral("oui");
    fr.no = QStringLiteral("non");
    fr.readme = list({"Export DA Vezuvedi", "Ce dossier contient une copie lisible des données synchronisées sur l'app desktop.",
                      "Fichiers :", "Liste complète des pièces (séparateur ;) — UTF-8 avec BOM.", "Liste des véhicules.",
                      "Métadonnées de l'export (compteurs, dates, version).",
                      "Pour ouvrir dans Excel :", "Fichier → Importer → CSV → choisir pecas.csv → séparateur \" ;\" + UTF-8.",
                      "Sous LibreOffice / Numbers, double-clic suffit.",
                      "Images : cet export N'INCLUT PAS les photos. Pour avoir toutes les photos hors ligne, "
                      "activez \"Images hors ligne\" dans Paramètres — mis à jour à chaque synchronisation."});
    all.insert(fr.language, fr);

    Vocabulary de;
    de.language = QStringLiteral("de");
    // Umlauts are spelled out ("verfuegbarkeit", "laenge_mm", "hoehe_mm") where the labels below
    // keep them ("Verfügbar"). Index 18 is "ps", in the place of "cv" in the Portuguese list.
    de.partsColumns = list({"id_qv",
                            "name",
                            "menge",
                            "einkaufspreis",
                            "preis_1",
                            "preis_2",
                            "mwst_inkl",
                            "zustand",
                            "status",
                            "verfuegbarkeit",
                            "marke",
                            "modell",
                            "variante",
                            "kraftstoff",
                            "jahr",
                            "motorisierung",
                            "ccm",
                            "kw",
                            "ps",
                            "motorcode",
                            "motor_hersteller",
                            "lagerplatz",
                            "beschreibung",
                            "interne_notizen",
                            "zusatz_notizen",
                            "referenzen",
                            "attribute",
                            "schaeden",
                            "gewicht_kg",
                            "laenge_mm",
                            "breite_mm",
                            "hoehe_mm",
                            "bild_url",
                            "video_url",
                            "erstellt_am",
                            "aktualisiert_am"});
    de.vehiclesColumns = list({"qv_id", "kennzeichen", "vin", "marke", "modell", "variante", "jahr", "km", "farbe", "kraftstoff",
                               "inventar_status", "entsorgungs_status", "demontage_status", "lagerplatz", "erstellt_am",
                               "aktualisiert_am"});
    // The second and first labels differ by one word, so a mix-up is easy to miss: index 0 is for
    // the stored value 1, index 1 for the stored value 2.
    de.availability = list({"Verfügbar", "Nicht verfügbar", "Reserviert", "Abfall"});
    de.yes = QStringLiteral("ja");
    de.no = QStringLiteral("nein");
    de.readme = list({"DA Vezuvedi Export",
                      "Dieser Ordner enthält eine lesbare Kopie der von der Desktop-App synchronisierten Daten.",
                      "Dateien:", "Vollständige Teileliste (Trennzeichen ;) — UTF-8 mit BOM.", "Fahrzeugliste.",
                      "Export-Metadaten (Zähler, Daten, Version).",
                      "Öffnen in Excel:", "Datei → Importieren → CSV → pecas.csv wählen → Trennzeichen \";\" + UTF-8.",
                      "In LibreOffice / Numbers genügt ein Doppelklick.",
                      "Bilder: dieser Export enthält KEINE Fotos. Aktivieren Sie \"Offline-Bilder\" in den "
                      "Einstellungen, um alle Fotos offline zu haben — wird bei jeder Synchronisation aktualisiert."});
    all.insert(de.language, de);

    Vocabulary it;
    it.language = QStringLiteral("it");
    // The address columns start with "url_" here, unlike in the other languages, but stay at
    // indexes 32 and 33. A program that reads these files across languages should go by position,
    // not by header text.
    it.partsColumns = list({"id_qv",
                            "nome",
                            "quantita",
                            "prezzo_costo",
                            "prezzo_1",
                            "prezzo_2",
                            "iva_inclusa",
                            "condizione",
                            "stato",
                            "disponibilita",
                            "marca",
                            "modello",
                            "variante",
                            "carburante",
                            "anno",
                            "motorizzazione",
                            "cc",
                            "kw",
                            "cv",
                            "codice_motore",
                            "produttore_motore",
                            "posizione",
                            "descrizione",
                            "note_interne",
                            "note_extra",
                            "riferimenti",
                            "attributi",
                            "danni",
                            "peso_kg",
                            "lunghezza_mm",
                            "larghezza_mm",
                            "altezza_mm",
                            "url_immagine",
                            "url_video",
                            "creato_il",
                            "aggiornato_il"});
    it.vehiclesColumns = list({"id_qv", "targa", "vin", "marca", "modello", "variante", "anno", "km", "colore", "carburante",
                               "stato_inventario", "stato_bonifica", "stato_smantellamento", "posizione", "creato_il",
                               "aggiornato_il"});
    // For a stored 3, the writer takes its slot 3, filled from index 2 here, and prints
    // "Riservato".
    it.availability = list({"Disponibile", "Esaurito", "Riservato", "Rifiuto"});
    it.yes = QStringLiteral("si");
    it.no = QStringLiteral("no");
    it.readme = list({"Esportazione DA Vezuvedi",
                      "Questa cartella contiene una copia leggibile dei dati sincronizzati sull'app desktop.",
                      "File:", "Elenco completo dei ricambi (separatore ;) — UTF-8 con BOM.", "Elenco dei veicoli.",
                      "Metadati dell'esportazione (conteggi, date, versione).",
                      "Per aprire in Excel:", "File → Importa → CSV → seleziona pecas.csv → separatore \";\" + UTF-8.",
                      "In LibreOffice / Numbers basta doppio clic.",
                      "Immagini: questa esportazione NON include le foto. Per avere tutte le foto offline, attiva "
                      "\"Immagini offline\" in Impostazioni — si aggiorna ad ogni sincronizzazione."});
    all.insert(it.language, it);
    return all;
}

} // namespace

// Matches the code exactly, case included: "en" gives English, but "EN", "en_GB" or an empty
// string gives Portuguese. The reference stays valid until the program ends, since the hash is
// constant once built, so callers may keep it without copying.
const Vocabulary &vocabulary(const QString &storedLanguage)
{
    // A local static is built on first use, and C++ makes other threads wait until that is done,
    // so no separate initialisation call or lock is needed.
    static const QHash<QString, Vocabulary> all = build();
    // An iterator points at the stored entry, which can be returned by reference; value() would
    // give a temporary that is gone after the return.
    auto found = all.constFind(storedLanguage);
    return found != all.constEnd() ? *found : *all.constFind(QStringLiteral("pt"));
}

} // namespace qv::exportfiles
