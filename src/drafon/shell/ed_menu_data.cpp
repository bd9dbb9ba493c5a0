// ed_menu_data: the menu GraphicsEditMenu in English, German and French, and
// the accelerator table 1003.
//
// Texts are UTF-8 here; ed_menu_build converts them to the code page.  A
// caption's shortcut text follows a tab.
#include "src/drafon/shell/ed_menu.h"

namespace {

// A row lists its captions as English, German, French, so text[] is indexed directly by ED_ML_EN
// 0, ED_ML_DE 1 and ED_ML_FR 2; swapping two arguments shows the wrong language without any
// compile error. The popup carries id 0 and its depth comes only from its place in the table, so
// every POPUP needs its own END further down.
#define POPUP(en, de, fr) {ED_ME_POPUP, 0, {en, de, fr}}
// The id must fit int16_t, because brace initialisation rejects a constant that would be narrowed.
// An ampersand marks the mnemonic letter of the caption. The text after the tab is display only
// and creates no key: a working shortcut needs a row in kAccel too, as 4121 shows Ctrl+L here and
// has {12, 0, 4121} there. Changing a shortcut therefore means changing three captions and that
// row.
#define ITEM(id, en, de, fr) {ED_ME_ITEM, id, {en, de, fr}}
// The captions are empty strings rather than null, as in END, so text[] of any row of the table
// can be read without a null test.
#define SEP {ED_ME_SEPARATOR, 0, {"", "", ""}}
// Closes the innermost open popup and does not name it, so a missing or extra END shifts the
// nesting of all that follows. In Application the depth goes to 1, Security Options raises it to
// 2, and the two END rows in succession bring it to 1 and then 0.
#define END {ED_ME_END, 0, {"", "", ""}}

// Row order is bar order, and one row holds the three captions of an entry, so the languages
// cannot differ in ids or structure. Each item id occurs once, which lets an id alone pick out an
// item. Position matters as well: ed_menu_set_text reaches only an item that starts its popup, so
// 4136 has to stay the first row of Edit to be found that way. The literals are plain char strings
// and are UTF-8 only while the file is saved and compiled as such.
const EdMenuEntry kMenu[] = {
    POPUP("&File", "&Datei", "&Fichier"),
    ITEM(4101, "&Open...\tCtrl+O", "&Öffnen...\tStrg+O", "&Ouvrir...\tCtrl+O"),
    ITEM(4102, "&Close", "S&chließen", "&Fermer"),
    ITEM(4108, "&Delete...", "&Löschen...", "&Supprimer..."),
    ITEM(4103, "&Save\tCtrl+S", "&Speichern\tStrg+S", "&Enregistrer\tCtrl+S"),
    ITEM(4104, "Save &As...\tF12", "Speichern &unter...\tF12", "E&nregistrer sous...\tF12"),
    SEP,
    ITEM(4113, "Open Scrivane &Lib...", "S&crivane-Bibliothek öffnen...",
         "Ouvrir &biblio. Scrivane..."),
    ITEM(4111, "Open Bund&let...", "&Bundlet öffnen...", "Ouvrir Bund&let..."),
    SEP,
    ITEM(4110, "&Import...", "&Importieren...", "&Importer..."),
    ITEM(4109, "&Export...", "&Exportieren...", "E&xporter..."),
    ITEM(4114, "Document Scri&vane", "Dokument-Scri&vane", "Documenter Scri&vane"),
    SEP,
    ITEM(4105, "&Print Screen", "Bil&dschirmdruck", "I&mpression d'écran"),
    SEP,
    ITEM(4106, "E&xit\tAlt+F4", "&Beenden\tAlt+F4", "&Quitter\tAlt+F4"),
    END,

    POPUP("&Edit", "&Bearbeiten", "&Edition"),
    ITEM(4136, "Can't &Undo\tCtrl+Z", "&Rückgängigmachen nicht möglich\tStrg+Z",
         "Impossible d'ann&uler\tCtrl+Z"),
    SEP,
    ITEM(4125, "Cu&t\tCtrl+X", "A&usschneiden\tStrg+X", "Couper\tCtrl+X"),
    ITEM(4124, "&Copy\tCtrl+C", "&Kopieren\tStrg+C", "&Copier\tCtrl+C"),
    ITEM(4126, "&Paste\tCtrl+V", "&Einfügen\tStrg+V", "Coller\tCtrl+V"),
    ITEM(4123, "&Delete Object\tCtrl+Delete", "Objekt &löschen\tStrg+Entf",
         "&Supprimer l'objet\tCtrl+Suppr"),
    SEP,
    ITEM(4122, "&Find...\tCtrl+F", "&Suchen...\tStrg+F", "Rec&hercher...\tCtrl+F"),
    ITEM(4139, "Find b&y Name...", "&Nach Namen suchen...", "Recherche par &nom..."),
    ITEM(4140, "Find Ne&xt\tF3", "&Weitersuchen\tF3", "Sui&vant\tF3"),
    SEP,
    ITEM(4121, "&Select Object\tCtrl+L", "Objekt &auswählen\tStrg+L",
         "Sélectionner &l'objet\tCtrl+L"),
    ITEM(4137, "Select Subobject\tCtrl+Click", "Subobjekt auswählen\tStrg+Klicken",
         "Sélectionner le sous-objet\tCtrl+Click"),
    SEP,
    ITEM(4131, "&Align...", "Aus&richten...", "&Aligner..."),
    ITEM(4127, "Reshape", "Form ändern", "Modifier forme"),
    ITEM(4128, "Snap", "Snap", "Accrocher"),
    ITEM(4138, "&Rotate\tCtrl+R", "&Drehen\tStrg+R", "&Pivoter\tCtrl+R"),
    ITEM(4129, "M&ove to Front", "Nach &vorn bringen", "&Mettre en dessus"),
    ITEM(4130, "Move to &Back", "Nach &hinten bringen", "Mettre &en dessous"),
    SEP,
    ITEM(4133, "Co&mbine", "Ko&mbinieren", "&Grouper"),
    ITEM(4134, "Co&nnect", "Ver&binden", "&Relier"),
    SEP,
    ITEM(4135, "S&eparate", "Se&parieren", "S&éparer"),
    SEP,
    ITEM(4235, "Recalc Text Clip\tF8", "Textumgrenzung neu berechnen\tF8",
         "Redim. cadre de contour\tF8"),
    END,

    POPUP("&View", "&Ansicht", "&Vue"),
    ITEM(4227, "&Zoom on Object", "Auf Objekt &zoomen", "Zoom sur &objet"),
    ITEM(4229, "Zoom on &Area", "Auf &Bereich zoomen", "Zoom sur &zone"),
    ITEM(4228, "Zoom &Out 100%", "&Verkleinern 100%", "Zoom &arrière 100%"),
    SEP,
    ITEM(4233, "Actual &Size...", "&Tatsächliche Größe...", "Taille &réelle..."),
    ITEM(4234, "&Whole Drawing", "&Ganze Zeichnung", "&Dessin entier"),
    ITEM(4236, "T&oggle Actual/Whole\tF7", "&Umschalten zwischen Tats./Gesamt\tF7",
         "A&lterner taille réelle/vue d'ensemble\tF7"),
    SEP,
    ITEM(4220, "&Grid...", "&Raster...", "&Grille..."),
    ITEM(4231, "&Toolbox\tCtrl+B", "Toolbo&x\tStrg+B", "Boî&te à outils\tCtrl+B"),
    ITEM(4232, "Template &Variables", "&Platzhalter-Variablen", "Variables de &modèle"),
    END,

    POPUP("&Draw", "&Zeichnen", "&Dessin"),
    ITEM(4151, "Arc", "Bogen", "Arc"),
    ITEM(4153, "Box", "Rechteck", "Boîte"),
    ITEM(4154, "&Ellipse", "&Ellipse", "&Ellipse"),
    ITEM(4158, "Legend", "Legende", "Légende"),
    ITEM(4150, "&Line", "&Linie", "&Ligne"),
    ITEM(4152, "Pa&rabola", "&Parabel", "Pa&rabole"),
    ITEM(4155, "Polygon", "Polygon", "Polygone"),
    ITEM(4156, "Spline", "Spline", "Courbe de Bézier"),
    ITEM(4157, "&Text", "&Text", "&Texte"),
    END,

    POPUP("&Attributes", "A&ttribute", "Attri&buts"),
    ITEM(4174, "Object &Name...\tCtrl+N", "Object&name...\tStrg+N", "&Nom d'objet...\tCtrl+N"),
    ITEM(4170, "&Line...", "&Linie...", "&Ligne..."),
    ITEM(4171, "&Fill...", "&Füllen...", "&Remplissage..."),
    ITEM(4172, "&Text...", "&Text...", "&Texte..."),
    ITEM(4173, "&Screen Color...", "&Bildschirmfarbe...", "&Couleur écran..."),
    END,

    POPUP("A&nimation", "A&nimation", "Ani&mation"),
    ITEM(4212, "&Test", "&Test", "&Test"),
    ITEM(4230, "Cycle Test\tEnter", "Zyklustest\tEingabe", "Test cyclique\tEntrée"),
    SEP,
    ITEM(4201, "&Bar...", "&Balken...", "&Barre..."),
    ITEM(4203, "B&utton...", "&Schaltfläche...", "Bo&uton..."),
    ITEM(4204, "&Chart...", "&Diagramm...", "&Graphique..."),
    ITEM(4206, "&Input Text...", "&Eingabe-Text...", "&Entrée texte..."),
    ITEM(4211, "&Legend...", "&Legende...", "&Légende..."),
    ITEM(4205, "&Output Text...", "&Ausgabe-Text...", "&Sortie texte..."),
    ITEM(4200, "&Paint...", "&Farbe...", "&Colorer..."),
    ITEM(4216, "Scri&vane...", "Scri&vane...", "Scri&vane..."),
    ITEM(4202, "S&ymbol...", "S&ymbol...", "S&ymbole..."),
    ITEM(4214, "Te&mplate...", "&Platzhalter...", "&Modèle..."),
    SEP,
    ITEM(4209, "P&rint Screen...", "B&ildschirmdruck...", "Im&pression d'écran..."),
    ITEM(4210, "B&eep...", "Si&gnalton...", "S&ignal sonore..."),
    ITEM(4207, "&Function Key...", "F&unktionstaste...", "Touche de &fonction..."),
    END,

    POPUP("A&pplication", "A&pplikation", "A&pplication"),
    ITEM(4115, "&Tag Dictionary...", "&TAG-Liste...", "&Dictionnaire de tags..."),
    ITEM(4112, "T&ag Count...", "&Anzahl TAGs...", "&Nombre de tags..."),
    ITEM(5012, "Switch &Domain...", "&Domain wechseln...", "&Changement de domaine..."),
    SEP,
    ITEM(4176, "&Window Setup...", "&Fenster-Voreinstellung...", "Configuration de &fenêtre..."),
    ITEM(4177, "Window &Size/Position...", "F&enstergröße/-position...",
         "&Taille/position de la fenêtre..."),
    ITEM(4179, "Window &Management", "Window &Management", "Window &Management"),
    SEP,
    ITEM(4402, "Assign &Users/Classes...", "Benutzer/&Klassen zuordnen...",
         "Affectation d'&utilisateurs/de classes..."),
    ITEM(4401, "Security &Classes...", "&Berechtigungsklassen...", "Niveaux de &sécurité..."),
    POPUP("Security &Options", "&Zugriffsberechtigungen", "&Options de sécurité"),
    ITEM(4403, "Login &Options...", "&Login-Optionen...", "&Options d'ouverture de session..."),
    ITEM(4406, "E&vent Log Config...", "&Ereignisprotok.-Konfig...",
         "Configuration d'historisation d'é&vénements..."),
    ITEM(4405, "&Login Dialog...", "Login-&Dialog...", "&Dialogue d'ouverture de session..."),
    ITEM(4404, "&Error Dialog...", "&Fehlerdialog...", "Dialogue d'&erreur..."),
    END,
    END,

    POPUP("&Windows", "&Fenster", "Fenê&tres"),
    ITEM(4301, "&Tile", "&Nebeneinander", "&Mosaïque"),
    ITEM(4302, "&Cascade", "ü&berlappend", "&Cascade"),
    ITEM(4303, "&Arrange Icons", "&Symbole anordnen", "&Réorganiser les icônes"),
    END,

    POPUP("&Help", "&Hilfe", "&Aide"),
    ITEM(4239, "&Contents...", "&Inhalt...", "&Table des matières..."),
    ITEM(4240, "&Menu Bar Options...", "&Menüleistenoptionen...",
         "&Options de la barre de menus..."),
    ITEM(4241, "&About...", "&Info...", "&A propos de..."),
    END,
};

#undef POPUP
#undef ITEM
#undef SEP
#undef END

// Table 1003: the same in the three languages.  A character key (no
// ED_ACC_VIRTKEY) is a control character: Ctrl and the letter.
const EdAccel kAccel[] = {
    {0x70, ED_ACC_VIRTKEY, 4240},                    // F1
    {0x72, ED_ACC_VIRTKEY, 4140},                    // F3
    {0x73, ED_ACC_VIRTKEY | ED_ACC_ALT, 4106},       // Alt+F4
    {0x77, ED_ACC_VIRTKEY, 4235},                    // F8
    {0x76, ED_ACC_VIRTKEY, 4236},                    // F7
    {0x7B, ED_ACC_VIRTKEY, 4104},                    // F12
    {0x2E, ED_ACC_VIRTKEY | ED_ACC_CONTROL, 4123},   // Ctrl+Delete
    {0x08, ED_ACC_VIRTKEY | ED_ACC_ALT, 4136},       // Alt+Backspace
    {0x1B, ED_ACC_VIRTKEY, 1201},                    // Escape
    {0x2E, ED_ACC_VIRTKEY | ED_ACC_SHIFT, 4125},     // Shift+Delete
    {0x2D, ED_ACC_VIRTKEY | ED_ACC_CONTROL, 4124},   // Ctrl+Insert
    {0x2D, ED_ACC_VIRTKEY | ED_ACC_SHIFT, 4126},     // Shift+Insert
    {'T', ED_ACC_VIRTKEY | ED_ACC_CONTROL, 4217},    // Ctrl+T
    {2, 0, 4231},                                    // Ctrl+B
    {3, 0, 4124},                                    // Ctrl+C
    {6, 0, 4122},                                    // Ctrl+F
    {12, 0, 4121},                                   // Ctrl+L
    {14, 0, 4174},                                   // Ctrl+N
    {15, 0, 4101},                                   // Ctrl+O
    {18, 0, 4138},                                   // Ctrl+R
    {19, 0, 4103},                                   // Ctrl+S
    {22, 0, 4126},                                   // Ctrl+V
    {24, 0, 4125},                                   // Ctrl+X
    {26, 0, 4136},                                   // Ctrl+Z
};

} // namespace

// Hands out the static table itself, not a copy: the caller must not free or change it, and the
// pointer stays good for the whole run.
const EdMenuEntry* ed_menu_entries(int* count) {
    // A caller that wants only the pointer may pass null. The count is taken from the array size,
    // so added rows are included without further edits; it counts table rows, separators and END
    // rows among them, and not menu items.
    if (count)
        *count = (int)(sizeof kMenu / sizeof kMenu[0]);
    // No row marks the end of the table, so a walk has to stop at the count. ED_ME_END cannot
    // serve for that: the first one, the 18th row, only closes File.
    return kMenu;
}

// A letter's control character is its place in the alphabet, so Ctrl+L is 12 and gives 4121. With
// ED_ACC_VIRTKEY the key is a virtual key code, where letters are upper case: 'T' is 0x54, while
// 't' would be 0x74, the code of F5. Flags belong to the match, since 0x2E gives 4123 with Ctrl
// but 4125 with Shift. An id may have two keys, as 4124 has Ctrl+Insert and Ctrl+C, so a search by
// id must not assume a single row.
const EdAccel* ed_accelerator_table(int* count) {
    // The count is optional here too and follows the array size, at present 24 rows.
    if (count)
        *count = (int)(sizeof kAccel / sizeof kAccel[0]);
    // Static, read-only storage without a terminating row, so the pointer is of use only together
    // with the count. No two rows share both key and flags, so at most one command answers a key
    // press; a new row should keep that.
    return kAccel;
}
