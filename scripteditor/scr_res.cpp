// scr_res: the script editor's resources.
#include "scripteditor/scr_res.h"

namespace {

// One string of the string table.
struct ScrString {
    // The lookup key. Several ids are also command ids, such as 32818, which is MOUSEMOVE in menu
    // 128 and "Mouse Move" here.
    int id;              // string id
    // Indexed directly by ScrLanguage, so the order must stay that of SCR_EN, SCR_DE and SCR_FR.
    const char* text[3]; // EN, DE, FR
};

// The language shared by the lookups below, English until scr_res_set_language runs. It is read at
// the time of each call, so a text fetched before a change keeps its old language.
ScrLanguage g_lang = SCR_EN;

// The menu tree is flattened in reading order, and depth alone tells where an entry belongs.
// "&Drawing Routines" has depth 1 and is followed by four commands of depth 2; the next entry of
// depth 1, "&Mouse Routines", ends that sub-popup. Moving a line or changing its depth therefore
// moves it to another popup. The ids are plain numbers that must agree with the SCR_ID constants,
// for example 32782 with SCR_ID_SAVE. An "&" marks the mnemonic letter and is chosen separately
// for each language.
const ScrMenuEntry kMenu128[] = {
    {0, SCR_M_POPUP, 0, false, {"&File", "&Datei", "&Fichier"}},
    {1, SCR_M_ITEM, 59394, false, {"&Validate\tF7", "&Validieren\tF7", "&Valider\tF7"}},
    {1, SCR_M_ITEM, 32782, false, {"&Save\tCtrl+S", "&Speichern\tStrg+S", "&Enregistrer\tCtrl+S"}},
    {1, SCR_M_SEPARATOR, 0, false, {"", "", ""}},
    {1, SCR_M_ITEM, 32774, false, {"&Import...", "&Importieren...", "&Importer..."}},
    {1, SCR_M_ITEM, 32775, false, {"&Export...", "&Exportieren...", "&Exporter..."}},
    {1, SCR_M_SEPARATOR, 0, false, {"", "", ""}},
    {1, SCR_M_ITEM, 32776, false, {"&Delete", "&Löschen", "&Supprimer"}},
    {1, SCR_M_ITEM, 57665, false, {"&Close", "S&chließen", "&Fermer"}},
    {0, SCR_M_POPUP, 0, false, {"&Edit", "&Bearbeiten", "&Edition"}},
    {1, SCR_M_ITEM, 57643, false, {"&Undo\tCtrl+Z", "&Rückgängig\tStrg+Z", "&Annuler\tCtrl+Z"}},
    {1, SCR_M_ITEM, 57644, false, {"R&edo\tCtrl+Y", "&Wiederholen\tStrg+Y", "&Rétablir\tCtrl+Y"}},
    {1, SCR_M_SEPARATOR, 0, false, {"", "", ""}},
    {1, SCR_M_ITEM, 57635, false, {"Cu&t\tCtrl+X", "A&usschneiden\tStrg+X", "&Couper\tCtrl+X"}},
    {1, SCR_M_ITEM, 57634, false, {"&Copy\tCtrl+C", "&Kopieren\tStrg+C", "Co&pier\tCtrl+C"}},
    {1, SCR_M_ITEM, 57637, false, {"&Paste\tCtrl+V", "&Einfügen\tStrg+V", "C&oller\tCtrl+V"}},
    {1, SCR_M_SEPARATOR, 0, false, {"", "", ""}},
    {1, SCR_M_ITEM, 57636, false, {"&Find...\tCtrl+F", "&Suchen...\tStrg+F", "Rec&hercher...\tCtrl+F"}},
    {1, SCR_M_ITEM, 57641, false, {"&Replace...\tCtrl+H", "Erset&zen...\tStrg+H", "R&emplacer...\tCtrl+H"}},
    {0, SCR_M_POPUP, 0, false, {"&View", "&Ansicht", "&Affichage"}},
    {1, SCR_M_ITEM, 59392, false, {"&Toolbar", "S&ymbolleiste", "&Barre d'outils"}},
    {1, SCR_M_ITEM, 59393, false, {"&Status Bar", "&Statusleiste", "&Barre d'état"}},
    {0, SCR_M_POPUP, 0, false, {"E&vent", "E&reignis", "&Evénement"}},
    {1, SCR_M_POPUP, 0, true, {"&Drawing Routines", "&Zeichenroutinen", "Routines de &traçage"}},
    {2, SCR_M_ITEM, 61205, false, {"DRAWUNLOAD", "DRAWUNLOAD", "DRAWUNLOAD"}},
    {2, SCR_M_ITEM, 61206, false, {"DRAWLOAD", "DRAWLOAD", "DRAWLOAD"}},
    {2, SCR_M_ITEM, 61208, false, {"WINLOSTFOCUS", "WINLOSTFOCUS", "WINLOSTFOCUS"}},
    {2, SCR_M_ITEM, 61207, false, {"WIN_GOTFOCUS", "WIN_GOTFOCUS", "WIN_GOTFOCUS"}},
    {1, SCR_M_POPUP, 0, true, {"&Mouse Routines", "&Mausroutinen", "&Routines de souris"}},
    {2, SCR_M_ITEM, 32818, false, {"MOUSEMOVE", "MOUSEMOVE", "MOUSEMOVE"}},
    {2, SCR_M_ITEM, 32824, false, {"MOUSEUP", "MOUSEUP", "MOUSEUP"}},
    {2, SCR_M_ITEM, 32823, false, {"MOUSEDOWN", "MOUSEDOWN", "MOUSEDOWN"}},
    {2, SCR_M_ITEM, 32819, false, {"ENDPOINTAT", "ENDPOINTAT", "ENDPOINTAT"}},
    {2, SCR_M_ITEM, 32821, false, {"MOUSECLICK", "MOUSECLICK", "MOUSECLICK"}},
    {2, SCR_M_ITEM, 32822, false, {"BEGINPOINTAT", "BEGINPOINTAT", "BEGINPOINTAT"}},
    {1, SCR_M_POPUP, 0, true, {"Text &Input Routines", "Text&eingabe-Routinen", "Routines d'&entrée de texte"}},
    {2, SCR_M_ITEM, 32825, false, {"ENTERKEY", "ENTERKEY", "ENTERKEY"}},
    {2, SCR_M_ITEM, 32826, false, {"TXTLOSTFOCUS", "TXTLOSTFOCUS", "TXTLOSTFOCUS"}},
    {2, SCR_M_ITEM, 32827, false, {"TXTGOTFOCUS", "TXTGOTFOCUS", "TXTGOTFOCUS"}},
    {2, SCR_M_ITEM, 32828, false, {"TXTCHANGE", "TXTCHANGE", "TXTCHANGE"}},
    {1, SCR_M_POPUP, 0, true, {"&Tag Routines", "&TAG-Routinen", "&Routines de tag"}},
    {2, SCR_M_ITEM, 32829, false, {"TAG1", "TAG1", "TAG1"}},
    {1, SCR_M_SEPARATOR, 0, false, {"", "", ""}},
    {1, SCR_M_ITEM, 32790, false, {"Define Tag &Event...", "TAG-&Ereignis definieren...", "Définir l'&événement de tag..."}},
    {0, SCR_M_POPUP, 0, false, {"&Help", "&Hilfe", "&Aide"}},
    {1, SCR_M_ITEM, 57667, false, {"&Help Topics", "&Hilfethemen", "&Rubriques d'aide"}},
    {1, SCR_M_SEPARATOR, 0, false, {"", "", ""}},
    {1, SCR_M_ITEM, 32788, false, {"&Object Properties", "&Objekteigenschaften", "&Propriétés de l'objet"}},
    {1, SCR_M_SEPARATOR, 0, false, {"", "", ""}},
    {1, SCR_M_ITEM, 57664, false, {"&About ScrivaneEditor...", "&Info über ScrivaneEditor...", "&A propos de ScrivaneEditor..."}},
};
// The library menu has the same layout rules as kMenu128 but is a separate table, so a change to a
// shared entry has to be made in both. It adds Save As (32841) and leaves out Delete, the whole
// Event popup and Object Properties. Commands found in both menus carry the same id, so one
// handler per id can serve either menu.
const ScrMenuEntry kMenu143[] = {
    {0, SCR_M_POPUP, 0, false, {"&File", "&Datei", "&Fichier"}},
    {1, SCR_M_ITEM, 59394, false, {"&Validate\tF7", "&Validieren\tF7", "&Valider\tF7"}},
    {1, SCR_M_ITEM, 32782, false, {"&Save\tCtrl+S", "&Speichern\tStrg+S", "&Enregistrer\tCtrl+S"}},
    {1, SCR_M_ITEM, 32841, false, {"Save &As...", "Speichern &unter...", "En&registrer sous..."}},
    {1, SCR_M_SEPARATOR, 0, false, {"", "", ""}},
    {1, SCR_M_ITEM, 32774, false, {"&Import...", "&Importieren...", "&Importer..."}},
    {1, SCR_M_ITEM, 32775, false, {"&Export...", "&Exportieren...", "&Exporter..."}},
    {1, SCR_M_SEPARATOR, 0, false, {"", "", ""}},
    {1, SCR_M_ITEM, 57665, false, {"&Close", "S&chließen", "&Fermer"}},
    {0, SCR_M_POPUP, 0, false, {"&Edit", "&Bearbeiten", "&Edition"}},
    {1, SCR_M_ITEM, 57643, false, {"&Undo\tCtrl+Z", "&Rückgängig\tStrg+Z", "&Annuler\tCtrl+Z"}},
    {1, SCR_M_ITEM, 57644, false, {"R&edo\tCtrl+Y", "&Wiederholen\tStrg+Y", "&Rétablir\tCtrl+Y"}},
    {1, SCR_M_SEPARATOR, 0, false, {"", "", ""}},
    {1, SCR_M_ITEM, 57635, false, {"Cu&t\tCtrl+X", "A&usschneiden\tStrg+X", "&Couper\tCtrl+X"}},
    {1, SCR_M_ITEM, 57634, false, {"&Copy\tCtrl+C", "&Kopieren\tStrg+C", "Co&pier\tCtrl+C"}},
    {1, SCR_M_ITEM, 57637, false, {"&Paste\tCtrl+V", "&Einfügen\tStrg+V", "C&oller\tCtrl+V"}},
    {1, SCR_M_SEPARATOR, 0, false, {"", "", ""}},
    {1, SCR_M_ITEM, 57636, false, {"&Find...\tCtrl+F", "&Suchen...\tStrg+F", "Rec&hercher...\tCtrl+F"}},
    {1, SCR_M_ITEM, 57641, false, {"&Replace...\tCtrl+H", "Erset&zen...\tStrg+H", "R&emplacer...\tCtrl+H"}},
    {0, SCR_M_POPUP, 0, false, {"&View", "&Ansicht", "&Affichage"}},
    {1, SCR_M_ITEM, 59392, false, {"&Toolbar", "S&ymbolleiste", "&Barre d'outils"}},
    {1, SCR_M_ITEM, 59393, false, {"&Status Bar", "&Statusleiste", "&Barre d'état"}},
    {0, SCR_M_POPUP, 0, false, {"&Help", "&Hilfe", "&Aide"}},
    {1, SCR_M_ITEM, 57667, false, {"&Help Topics", "&Hilfethemen", "&Rubriques d'aide"}},
    {1, SCR_M_SEPARATOR, 0, false, {"", "", ""}},
    {1, SCR_M_ITEM, 57664, false, {"&About ScrivaneEditor...", "&Info über ScrivaneEditor...", "&A propos de ScrivaneEditor..."}},
};
// Searched from the top by id, so the order of the rows does not matter to the lookup, and of two
// rows with the same id the first would win. Some texts hold printf conversions: 61227 has one %s,
// and 61231 has %5ld followed by %4d. The conversions have the same types and order in the three
// languages, so one argument list fits whichever is current; a translation must keep that. Text
// 32782 consists of two parts separated by a newline, and the lookup returns them together.
const ScrString kStrings[] = {
    {100, {"OLE initialization failed.  Make sure that the OLE libraries are the correct version.", "OLE-Initialisierung fehlgeschlagen. Überprüfen Sie, ob die OLE-Bibliotheken die korrekte Version haben.", "Echec d'initialisation OLE. Vérifiez que la version des bibliothèques OLE est correcte."}},
    {32782, {"Save Scrivane Script\nSave", "Speichert ein Scrivane-Skript.\nSpeichern", "Enregistre le script Scrivane\nEnregistrer"}},
    {32818, {"Mouse Move", "Mausverschiebung", "Déplacement de la souris"}},
    {32819, {"Mouse End Point at", "Mausendpunkt bei", "Point d'extrémité de la souris à"}},
    {32821, {"Mouse Click", "Mausklick", "Clic de la souris"}},
    {32822, {"Begin Point at", "Anfangspunkt bei", "Point de début à"}},
    {32823, {"Mouse Down", "Maus drücken", "Souris vers le bas"}},
    {32824, {"Mouse up", "Maus loslassen", "Souris vers le haut"}},
    {32825, {"Enter Key", "Eingabetaste", "Touche Entrée"}},
    {32826, {"Text Lost Focus", "Text hat Fokus verloren", "Mise au point du texte perdue"}},
    {32827, {"Text Got Focus", "Text hat Fokus erhalten", "Mise au point du texte trouvée"}},
    {32828, {"Text Change", "Textänderung", "Changement de texte"}},
    {32841, {"Scrivane Save As", "Scrivane speichern unter", "Enregistrer Scrivane sous"}},
    {57344, {"ScrivaneEditor", "ScrivaneEditor", "ScrivaneEditor"}},
    {61204, {" Ln xxxxx, Col xxxx", " Ze xxxxx, Sp xxxx", " Ln xxxxx, Col xxxx"}},
    {61205, {"Draw unload event", "Entlade-Ereignis zeichnen", "Tracer l'événement de déchargement"}},
    {61206, {"Draw load event", "Lade-Ereignis zeichnen", "Tracer l'événement de chargement"}},
    {61207, {"Window Got Focus", "Fenster hat Fokus erhalten", "Mise au point de la fenêtre trouvée"}},
    {61208, {"window lose focus", "Fenster hat Fokus verloren", "Mise au point de la fenêtre perdue"}},
    {61212, {"Import completed.", "Import abgeschlossen.", "Importation terminée."}},
    {61213, {"Import canceled.", "Import abgebrochen.", "Importation annulée."}},
    {61214, {"Export completed.", "Export abgeschlossen.", "Exportation terminée."}},
    {61215, {"Export canceled.", "Export abgebrochen.", "Exportation annulée."}},
    {61216, {"Animation NOT deleted.", "Animation NICHT gelöscht.", "Animation NON supprimée."}},
    {61217, {"Canceled library save as.", "'Bibliothek speichern unter' abgebrochen.", "Bibliothèque annulée enregistrée sous."}},
    {61218, {"Tag event definition canceled.", "TAG-Ereignisdefinition abgebrochen.", "Définition de l'événement tag annulée."}},
    {61219, {"You have text selected in the editor.\nDo you want to export all of the text\nor just the selected text?", "Sie haben Text im Editor ausgewählt.\nMöchten Sie den gesamten Text oder\nnur den ausgewählten Text exportieren?", "Il y a du texte sélectionné dans l'éditeur.\nVoulez-vous exporter tout le texte\nou seulement le texte sélectionné ?"}},
    {61220, {"Are you sure you want to delete all of\nthis object's Scrivane animation,\nevent routines and declarations ?", "Möchten Sie wirklich alle Scrivane-Animationen, Ereignisroutinen\nund Deklarationen dieses Objekts löschen?", "Etes-vous sûr de vouloir détruire toutes \n les routines et déclarations d'événements, l'animation Scrivane de \ncet objet ?"}},
    {61221, {"Are you sure you want to delete this \ntag event along with its event routine?", "Möchten Sie wirklich dieses TAG-Ereignis samt\nseiner Ereignisroutinen löschen?", "Voulez-vous supprimer cet événement \ntag avec sa routine d'événement ?"}},
    {61222, {"Tag event names must be alpha-numeric\nwith from 1 to 32 characters.", "TAG-Ereignisnamen müssen alphanumerisch sein\nund zwischen 1 und 32 Zeichen haben.", "Les noms d'événements de tags doivent être alpha-numériques\net comporter de 1 à 32 caractères."}},
    {61223, {"Error", "Fehler", "Erreur"}},
    {61224, {"Internal error: event not renamed.", "Interner Fehler: Ereignis nicht umbenannt.", "Erreur interne : événement non renommé."}},
    {61225, {"Internal error: event not deleted.", "Interner Fehler: Ereignis nicht gelöscht.", "Erreur interne : événement non supprimé."}},
    {61226, {"Editor has unsaved changes.\n\nDo you want to save your\nchanges before closing?", "Editor enthält ungespeicherte Änderungen.\n\nMöchten Sie Ihre Änderungen\nvor dem Schließen speichern?", "L'éditeur a des changements non enregistrés.\n\nVoulez-vous enregistrer vos\nchangements avant de fermer ?"}},
    {61227, {"This Scrivane animation object already \nhas a tag event named: %s.\n\n Please use another name.", "Dieses Scrivane-Animationsobjekt hat bereits\nein TAG-Ereignis namens: %s.\n\nVerwenden Sie einen anderen Namen.", "Cet objet d'animation Scrivane \na déjà un événement de tag nommé : %s.\n\n Veuillez utiliser un autre nom."}},
    {61228, {"Import", "Import", "Importer"}},
    {61229, {"Export", "Export", "Exporter"}},
    {61230, {"Library Save As", "Bibliothek speichern unter", "Bibliothèque enregistrée sous"}},
    {61231, {"Ln %5ld, Col %4d", "Ze %5ld, Sp %4d", "Ln %5ld, Col %4d"}},
    {61233, {"Failed to load Richedit", "Richedit konnte nicht geladen werden", "Echec de chargement de Richedit"}},
};

// Key names stay in English here whatever the language, because the portable form does not depend
// on it; the German menu text says "Strg+S" while the key is "Ctrl+S". The shortcut shown in a
// menu text is only a label, so a changed key must be changed in the menu tables as well. A
// command may have more than one key: Ctrl+C and Ctrl+Ins both send SCR_ID_COPY. A key should
// appear only once, since two rows with the same key would be ambiguous.
const ScrAccel kAccels[] = {
    {"Ctrl+C", SCR_ID_COPY},        {"Ctrl+Ins", SCR_ID_COPY},
    {"Ctrl+V", SCR_ID_PASTE},       {"Shift+Ins", SCR_ID_PASTE},
    {"Ctrl+X", SCR_ID_CUT},         {"Shift+Del", SCR_ID_CUT},
    {"Ctrl+Z", SCR_ID_UNDO},        {"Alt+Backspace", SCR_ID_UNDO},
    {"Ctrl+Y", SCR_ID_REDO},        {"Ctrl+F", SCR_ID_FIND},
    {"Ctrl+H", SCR_ID_REPLACE},     {"Ctrl+S", SCR_ID_SAVE},
    {"F7", SCR_ID_VALIDATE},        {"F1", SCR_ID_HELP},
    {"Shift+F1", SCR_ID_CONTEXT_HELP}, {"F6", SCR_ID_NEXT_PANE},
    {"Shift+F6", SCR_ID_PREV_PANE},
};

// The count given to callers includes the separators: these nine entries make seven buttons and
// two gaps. Zero can mark a gap because no command in the SCR_ID list has that id.
const int kToolbar[] = {SCR_ID_VALIDATE, SCR_ID_SAVE, 0, SCR_ID_CUT, SCR_ID_COPY,
                        SCR_ID_PASTE, 0, SCR_ID_CONTEXT_HELP, SCR_ID_ABOUT};

// Kept apart from kStrings because it is fetched without an id; the index is the ScrLanguage
// value.
const char* const kAboutCaption[3] = {"About ScrivaneEditor", "Info über ScrivaneEditor",
                                      "A propos de ScrivaneEditor"};

// Texts of the tag event dialogs (140, 146) and the object properties
// box (141); control 0 is the caption, -1 and -2 the labels.
struct ScrDlgText {
    // Part of the key, because control ids repeat between dialogs: control 1 is the OK button in
    // 140, 141 and 146.
    int dialog;          // dialog template id
    // Positive values are real control ids. Zero and the negative values are markers used only for
    // this lookup, chosen so that they cannot coincide with a positive id.
    int control;         // control id
    // Same index order as in ScrString.
    const char* text[3]; // EN, DE, FR
};

// Each pair of dialog and control should occur once, as the search stops at the first match. The
// same word may still need several rows: "Rename" is both the button 4 of dialog 140 and the
// caption of dialog 146, and each can be translated on its own.
const ScrDlgText kDlgTexts[] = {
    {140, 0, {"Define Tag Event", "TAG-&Ereignis definieren", "Définir un événement de tag"}},
    {140, 1011, {"Add>>", "Hinzufügen>>", "Ajouter>>"}},
    {140, 1012, {"Remove", "Entfernen", "Supprimer"}},
    {140, 1, {"OK", "OK", "OK"}},
    {140, 3, {"Delete", "Löschen", "Supprimer"}},
    {140, 4, {"Rename", "Umbenennen", "Renommer"}},
    {140, 2, {"Cancel", "Abbrechen", "Annuler"}},
    {140, 5, {"HELP", "HILFE", "AIDE"}},
    {140, -1, {"Event Name:", "Ereignisname:", "Nom d'événement :"}},
    {140, -2, {"Tag List", "TAG-Liste", "Liste des tags"}},
    {146, 0, {"Rename", "Umbenennen", "Renommer"}},
    {146, -1, {"New Event Name:", "Neuer Ereignisname:", "Nouveau nom d'événement :"}},
    {146, 1, {"OK", "OK", "OK"}},
    {146, 2, {"Cancel", "Abbrechen", "Annuler"}},
    {141, 0, {"Scrivane Object Properties:", "Scrivane-Objekteigenschaften:", "Propriétés objet Scrivane :"}},
    {141, 1, {"OK", "OK", "OK"}},
    {141, 1021, {"Help", "Hilfe", "Aide"}},
};

} // namespace

// The comparison is exact and case-sensitive, so "de" would select English. The start code passes
// the result of sed_language, which is already one of the three upper-case codes. It has to run
// before windows are built, because texts they have already fetched are not replaced.
void scr_res_set_language(const std::string& lang) {
    g_lang = lang == "DE" ? SCR_DE : lang == "FR" ? SCR_FR : SCR_EN;
}

// Lets a caller pass the current language on, for instance to scr_res_text_in.
ScrLanguage scr_res_language() {
    return g_lang;
}

// Writes *count on every path, so count must not be null. The sizes are taken here, where the
// arrays are still visible as arrays; a caller holding only the pointer could not work them out.
const ScrMenuEntry* scr_res_menu(int id, size_t* count) {
    if (id == 128) {
        *count = sizeof kMenu128 / sizeof kMenu128[0];
        // The table is static and constant: it stays valid for the whole run, and the caller
        // neither frees nor changes it.
        return kMenu128;
    }
    if (id == 143) {
        *count = sizeof kMenu143 / sizeof kMenu143[0];
        // Same ownership as for menu 128; the entries differ, so a caller must not assume that an
        // index means the same command in both.
        return kMenu143;
    }
    *count = 0;
    // With the count at 0, a caller that loops by count does nothing and never touches the null
    // pointer.
    return nullptr;
}

// The count is the number of keys, not of commands, as some commands are listed under two keys.
const ScrAccel* scr_res_accels(size_t* count) {
    *count = sizeof kAccels / sizeof kAccels[0];
    return kAccels;
}

// Callers must test each value for 0 before looking up a command, as separators are part of the
// array.
const int* scr_res_toolbar(size_t* count) {
    *count = sizeof kToolbar / sizeof kToolbar[0];
    return kToolbar;
}

QString scr_res_entry_text(const ScrMenuEntry& e) {
    // The literals are UTF-8 bytes, so decoding them in another way would spoil letters such as
    // the "ö" in "&Löschen". The "&" and the tab with its shortcut text stay in the result. A
    // separator gives an empty text.
    return QString::fromUtf8(e.text[g_lang]);
}

// Does not look at g_lang, so a text can be had in another language without switching the editor.
// For example, id 61223 with SCR_DE gives "Fehler". The value of lang is used as an index
// unchecked, so it must be one of the three enumerators.
QString scr_res_text_in(int id, ScrLanguage lang) {
    for (const ScrString& s : kStrings)
        if (s.id == id)
            return QString::fromUtf8(s.text[lang]);
    // Reached for ids in the gaps of the table, such as 61232. The empty result raises no error,
    // so a mistyped id shows up only as missing text.
    return QString();
}

QString scr_res_text(int id) {
    // Goes through the same search as the explicit form, so both agree on which ids exist.
    return scr_res_text_in(id, g_lang);
}

QString scr_res_about_caption() {
    // The index needs no check, as scr_res_set_language stores nothing but the three enumerators.
    return QString::fromUtf8(kAboutCaption[g_lang]);
}

QString scr_res_about_text() {
    // This text is the same in the three languages, which is why g_lang plays no part; only the
    // caption is translated.
    return QStringLiteral("ScrivaneEditor Version 1.0");
}

// Both numbers must match. With German set, (146, 0) gives "Umbenennen", while (141, 2) finds
// nothing, because that dialog has no row for control 2.
QString scr_res_dlg_text(int dialog, int control) {
    for (const ScrDlgText& t : kDlgTexts)
        if (t.dialog == dialog && t.control == control)
            return QString::fromUtf8(t.text[g_lang]);
    // Callers cannot tell an unknown pair from an empty text, so a new control needs its row above
    // before it shows a caption.
    return QString();
}
