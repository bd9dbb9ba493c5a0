// ed_toolbox: the toolbox window, its buttons and View/Toolbox.
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/shell/ed_toolbox.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdlib>
#include <cstring>

#include "base/msg.h"
#include "platform/gdi/gdi_qt.h"
#include "platform/gui/gui.h"
#include "platform/gui/gui_qt.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_menu.h"

// Builds and runs a palette window of tool buttons. An id array becomes a linked list of buttons,
// laid out in rows, painted from bitmap strips and hit-tested by the window procedure, which turns
// a finished click into a command message to the frame. Word 0 of the window holds the record
// pointer, so messages arriving while it is zero find no toolbox. The file-level flags and the
// pointer to the toolbox made last are shared by the menu command, the core's enable callback and
// the observers, so these act on that toolbox alone.
const int16_t ed_toolbox_ids[ED_TOOL_COUNT] = {
    4121, 4127, 4138, 4125, 4124, 4126, 4131, 4129, 4130, 4133, 4134, 4135,
    4157, 4150, 4155, 4153, 4154, 4151, 4152, 4156, 4158, 4170, 4171, 4172,
    4205, 4206, 4200, 4201, 4202, 4204, 4203, 4211, 4216, 4214, 4212, 4115,
};

// The button strips are resources of the editor's library.
static void resources(void) {
    // Q_INIT_RESOURCE has to be expanded outside any namespace, which is why this function sits
    // above the anonymous one. The flag keeps the registration to one run per process.
    static bool done = false;
    if (!done) {
        Q_INIT_RESOURCE(ed_tools);
        done = true;
    }
}

namespace {

// The string table's tool names (EN, DE, FR); ids not listed have none.
const struct {
    int16_t id;          // command id
    const char* text[3]; // EN, DE, FR (UTF-8)
} kNames[] = {
    {4121, {"Select", "Auswählen", "Sélectionner"}},
    {4127, {"Reshape", "Form ändern", "Modifier forme"}},
    {4125, {"Cut", "Ausschneiden", "Couper"}},
    {4124, {"Copy", "Kopieren", "Copier"}},
    {4126, {"Paste", "Einfügen", "Coller"}},
    {4131, {"Align", "Ausrichten", "Aligner"}},
    {4129, {"Front", "Vorne", "Avant-plan"}},
    {4130, {"Back", "Zurück", "Arrière-plan"}},
    {4133, {"Combine", "Kombinieren", "Combiner"}},
    {4134, {"Connect", "Verbinden", "Relier"}},
    {4135, {"Separate", "Separieren", "Séparer"}},
    {4157, {"Text", "Text", "Texte"}},
    {4150, {"Line", "Linie", "Ligne"}},
    {4155, {"Polygon", "Polygon", "Polygone"}},
    {4153, {"Box", "Rechteck", "Boîte"}},
    {4154, {"Ellipse", "Ellipse", "Ellipse"}},
    {4151, {"Arc", "Bogen", "Arc"}},
    {4152, {"Parabola", "Parabel", "Parabole"}},
    {4156, {"Spline", "Spline", "Courbe de Bézier"}},
    {4158, {"Legend", "Legende", "Légende"}},
    {4170, {"Line Attrs", "Linienattrib.", "Attributs de ligne"}},
    {4171, {"Fill Attrs", "Füllattribute", "Attributs de remplissage"}},
    {4172, {"Text", "Text", "Texte"}},
    {4205, {"Output Text", "Ausgabe-Text", "Sortie texte"}},
    {4206, {"Input Text", "Eingabe-Text", "Entrée texte"}},
    {4200, {"Paint", "Farbe", "Colorer"}},
    {4201, {"Bar", "Balken", "Barre"}},
    {4202, {"Symbol", "Symbol", "Symbole"}},
    {4204, {"Chart", "Diagramm", "Graphique"}},
    {4203, {"Button", "Schaltfläche", "Bouton"}},
    {4211, {"Legend", "Legende", "Légende"}},
    {4216, {"Scrivane", "Scrivane", "Scrivane"}},
    {4212, {"Test", "Test", "Test"}},
};

const GdiColour kGrey = GDI_RGB(192, 192, 192);
const GdiColour kBlack = GDI_RGB(0, 0, 0);
const GdiColour kCaptionOn = GDI_RGB(0, 0, 128);
const GdiColour kCaptionOff = GDI_RGB(128, 128, 128);

// Set by a successful creation and cleared when that same record is destroyed; the record belongs
// to whoever calls ed_toolbox_destroy.
ToolboxRecord* current = nullptr; // the toolbox made last
bool class_registered = false;
// Follows ed_toolbox_show and ed_toolbox_hide only; the window itself is not asked.
bool visible = false;
// Decides whether a click may activate the toolbox window; see GUI_WM_MOUSEACTIVATE.
bool frame_active = false;
// Chooses the caption colour only. It is separate from frame_active, and neither setter changes
// the other.
bool caption_active = false;

// The bitmap of resource id as a surface, or null.
GdiSurface* load_bitmap(int id) {
    // An id without an image gives null, which draw_button shows as a plain grey cell, so a
    // missing picture does not stop the toolbox from being made.
    QImage img(QString(":/tools/%1.png").arg(id));
    if (img.isNull())
        return nullptr;
    GdiSurface* s = gdi_surface_new(GDI_SURFACE_IMAGE, img.width(), img.height());
    QImage* dst = s ? gdi_surface_qimage(s) : nullptr;
    if (!dst) {
        gdi_surface_free(s);
        return nullptr;
    }
    // The painter is a local, so it has finished with the image before the caller gets the
    // surface.
    QPainter p(dst);
    p.drawImage(0, 0, img);
    return s;
}

void free_buttons(ToolboxRecord* tb) {
    for (ToolButton* b = tb->first; b;) {
        // The link is read before the delete, since it lives in the button being freed.
        ToolButton* next = b->next;
        gdi_surface_free(b->bitmap);
        delete b;
        b = next;
    }
    // The selected and before_press pointers refer into the list just freed, so they are cleared
    // with it.
    tb->first = tb->selected = tb->before_press = nullptr;
}

void fill(GdiDc* dc, int l, int t, int r, int b, GdiColour c) {
    GdiRect rc = {l, t, r, b};
    GdiBrush br = {GDI_BS_SOLID, 0, c};
    gdi_fill_rect(dc, &rc, &br);
}

// A rectangle of colour c with a black frame.
void framed(GdiDc* dc, int l, int t, int r, int b, GdiColour c) {
    // Paints the whole rectangle black, then the inside one pixel smaller on each side; what stays
    // black is the frame.
    fill(dc, l, t, r, b, kBlack);
    fill(dc, l + 1, t + 1, r - 1, b - 1, c);
}

void draw_text(GdiDc* dc, int x, int y, const char* text, GdiColour colour) {
    GdiFont f{};
    // A negative height asks for the character height, without internal leading, as in Windows
    // font records.
    f.height = -11;
    f.weight = 400;
    std::strcpy(f.face, "MS Sans Serif");
    gdi_select_font(dc, &f);
    gdi_set_bk_mode(dc, GDI_TRANSPARENT);
    gdi_set_text_colour(dc, colour);
    gdi_text_out(dc, x, y, text, (int)std::strlen(text));
}

void draw_button(GdiDc* dc, const ToolButton* b) {
    if (b->id == -1)
        return;
    const GdiRect& c = b->cell;
    if (!b->bitmap) {
        fill(dc, c.left, c.top, c.right, c.bottom, kGrey);
        return;
    }
    int w, h;
    gdi_surface_size(b->bitmap, &w, &h);
    // The strip holds six square pictures: states 0, 1 and 2 (up, pressed, disabled), then the
    // same three for a checked button. With a strip 120 wide and 20 high, a checked pressed button
    // starts at 20 * 1 + 3 * (120 / 6) = 80.
    int x = h * b->state + (b->checked ? 3 * (w / 6) : 0);
    GdiDc* src = gdi_dc_new(b->bitmap);
    if (src) {
        gdi_bit_blt(dc, c.left, c.top, c.right - c.left, c.bottom - c.top, src, x, 0, GDI_SRCCOPY);
        gdi_dc_free(src);
    }
}

void draw_caption(GdiDc* dc, const ToolboxRecord* tb) {
    int w, h;
    gui_client_size(tb->window, &w, &h);
    fill(dc, 0, 0, w, tb->client.top, caption_active ? kCaptionOn : kCaptionOff);
    draw_text(dc, 3, 3, "Tools", GDI_RGB(255, 255, 255));
}

void draw_band(GdiDc* dc, const ToolboxRecord* tb) {
    const GdiRect& c = tb->client;
    // The band takes the lowest ED_TOOL_CAPTION pixels of the client rectangle, the room that
    // creation adds to the height below the button rows.
    int top = c.bottom - ED_TOOL_CAPTION;
    framed(dc, c.left, top, c.right, c.bottom, kGrey);
    // Tools missing from the name table, such as 4138, have an empty name and leave the band
    // blank.
    if (tb->selected && tb->selected->name[0])
        draw_text(dc, c.left + 2, top + 2, tb->selected->name, kBlack);
}

// Draws one part now (the window's DC keeps no state between calls).
enum Part { PART_BUTTON, PART_BAND, PART_CAPTION };
void redraw(ToolboxRecord* tb, Part part, const ToolButton* b = nullptr) {
    // State changes may arrive when there is no window; the button's fields are then still updated
    // by the callers and only the drawing is skipped.
    if (!tb || !gui_is_window(tb->window))
        return;
    GdiDc* dc = gui_get_dc(tb->window);
    if (!dc)
        return;
    if (part == PART_BUTTON && b)
        draw_button(dc, b);
    else if (part == PART_BAND)
        draw_band(dc, tb);
    else if (part == PART_CAPTION)
        draw_caption(dc, tb);
    gui_release_dc(tb->window, dc);
}

void layout(ToolboxRecord* tb) {
    int x = tb->client.left, y = tb->client.top;
    for (ToolButton* b = tb->first; b; b = b->next) {
        // An id of -1 is a row break: it gets no cell of its own and the next button starts at the
        // left edge one row down.
        if (b->id == -1) {
            x = tb->client.left;
            y += ED_TOOL_SIZE;
            continue;
        }
        // The right limit is border + 3 * ED_TOOL_SIZE, so the third button ends exactly on it and
        // still fits, while the fourth wraps.
        if (x + ED_TOOL_SIZE > tb->client.right) {
            x = tb->client.left;
            y += ED_TOOL_SIZE;
        }
        b->cell = GdiRect{x, y, x + ED_TOOL_SIZE, y + ED_TOOL_SIZE};
        x += ED_TOOL_SIZE;
    }
    gui_invalidate(tb->window, nullptr);
}

void paint(ToolboxRecord* tb) {
    GdiDc* dc = gui_begin_paint(tb->window, nullptr);
    if (dc) {
        int w, h;
        gui_client_size(tb->window, &w, &h);
        framed(dc, 0, 0, w, h, kGrey);
        // Drawn after the grey background and its frame, which it covers along the top.
        draw_caption(dc, tb);
        for (ToolButton* b = tb->first; b; b = b->next)
            draw_button(dc, b);
        draw_band(dc, tb);
    }
    // Runs even when no DC was given, so that the begin call is matched.
    gui_end_paint(tb->window);
}

void set_state(ToolboxRecord* tb, ToolButton* b, int state) {
    // An unchanged state draws nothing, which avoids flicker while the mouse moves within one
    // button. A caller that needs a redraw anyway has to change the state first, as
    // ed_toolbox_select does.
    if (b->state != state) {
        b->state = (int16_t)state;
        redraw(tb, PART_BUTTON, b);
    }
}

void enable_toolbox(int on) {
    // Here -1 means the window as a whole, not a row break, so the individual button states
    // survive being switched off and on.
    ed_toolbox_button_state(ed_toolbox(), -1, on);
}

} // namespace

const char* ed_toolbox_name(int id, int language) {
    // An unknown language falls back to English.
    if (language < 0 || language > 2)
        language = 0;
    for (const auto& n : kNames)
        if (n.id == id)
            return n.text[language];
    return "";
}

ToolboxRecord* ed_toolbox(void) {
    return current;
}

ToolboxRecord* ed_toolbox_create(GuiWindow* frame, int language, const int16_t* ids, int count) {
    if (!gui_is_window(frame) || !ids || count <= 0)
        return nullptr;
    resources();
    if (!class_registered) {
        GuiClass c = {"TOOLBOX", ed_toolbox_proc, GUI_CS_HREDRAW | GUI_CS_VREDRAW, 1, 0, kGrey};
        int rc = gui_register_class(&c);
        // A class that already exists is as good as a new one; any other error leaves the flag
        // unset, so the next creation tries again.
        if (rc != GUI_OK && rc != GUI_ERR_EXISTS)
            return nullptr;
        class_registered = true;
    }
    ToolboxRecord* tb = new (std::nothrow) ToolboxRecord();
    if (!tb)
        return nullptr;
    // Points at the link to fill next, so buttons keep the order of the ids; layout and hit
    // testing both depend on that order.
    ToolButton** tail = &tb->first;
    for (int i = 0; i < count; i++) {
        ToolButton* b = new (std::nothrow) ToolButton();
        if (!b) {
            // The buttons made so far are already linked, so freeing the list releases them and
            // their bitmaps.
            free_buttons(tb);
            delete tb;
            return nullptr;
        }
        b->id = ids[i];
        b->bitmap = ids[i] == -1 ? nullptr : load_bitmap(ids[i]);
        char* cp = msg_utf8_to_cp(ed_toolbox_name(ids[i], language));
        // Longer names are cut to fit. The last byte is never written here and keeps the zero from
        // the value-initialised button.
        std::strncpy(b->name, cp ? cp : "", sizeof b->name - 1);
        std::free(cp);
        b->cell = GdiRect{0, 0, ED_TOOL_SIZE, ED_TOOL_SIZE};
        *tail = b;
        tail = &b->next;
    }
    // Rounds up to full rows of three: 36 ids give (36 + 2) / 3 = 12 rows, and 37 would give 13.
    const int rows = (count + 2) / 3;
    const int width = 3 * ED_TOOL_SIZE + 2 * ED_TOOL_BORDER;
    // The two caption heights are the title strip above the buttons and the name band below them.
    const int height = rows * ED_TOOL_SIZE + 2 * ED_TOOL_BORDER + 2 * ED_TOOL_CAPTION;
    tb->client = GdiRect{ED_TOOL_BORDER, ED_TOOL_BORDER + ED_TOOL_CAPTION,
                         width - ED_TOOL_BORDER, height - ED_TOOL_BORDER};
    // The record travels as the creation parameter, and GUI_WM_CREATE stores it in the window and
    // the window in it. The steps below rely on tb->window having been set that way.
    GuiWindow* w = gui_create_window("TOOLBOX", "Tools", GUI_WS_CHILD, 0, 0, width, height,
                                     frame, tb);
    if (!w) {
        free_buttons(tb);
        delete tb;
        return nullptr;
    }
    // Clicking a tool must not take the keyboard focus away from the drawing.
    gui_set_focusable(w, 0);
    ed_toolbox_place(tb);
    layout(tb);
    current = tb;
    visible = false;
    // From here the core can enable or disable the toolbox; ed_toolbox_destroy withdraws the
    // callback.
    ed_set_toolbox_enable(enable_toolbox);
    return tb;
}

void ed_toolbox_place(ToolboxRecord* tb) {
    if (!tb || !gui_is_window(tb->window))
        return;
    GuiWindow* frame = gui_parent(tb->window);
    int fw, fh;
    gui_client_size(frame, &fw, &fh);
    int top = 0;
    if (GuiWindow* mdi = gui_mdi_client(frame)) {
        QRect r = gui_widget(mdi)->geometry();
        top = r.top();
        // QRect::right() is the last column inside, so one is added to get the edge: a client at 0
        // and 800 wide reports 799 and gives 800.
        fw = r.right() + 1;
    }
    GdiRect r;
    gui_window_rect(tb->window, &r);
    // Only the size is taken from the window rectangle, so its coordinate origin does not matter.
    int w = r.right - r.left, h = r.bottom - r.top;
    gui_move_window(tb->window, fw - w, top + ED_TOOL_CAPTION + ED_TOOL_BORDER + 1, w, h);
    // The toolbox overlaps its sibling, the MDI client, and would be hidden behind it without
    // this.
    gui_raise_window(tb->window);
}

intptr_t ed_toolbox_proc(GuiWindow* win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    ToolboxRecord* tb = reinterpret_cast<ToolboxRecord*>(gui_get_word(win, 0));
    // The casts keep the sign. While the mouse is captured it can be left of or above the window,
    // and a low word of 0xFFFB must read as -5, not 65531.
    const int x = (int16_t)(lp & 0xFFFF), y = (int16_t)((lp >> 16) & 0xFFFF);
    switch (msg) {
    case GUI_WM_CREATE:
        tb = static_cast<ToolboxRecord*>(reinterpret_cast<void*>(lp));
        gui_set_word(win, 0, (intptr_t)tb);
        if (tb)
            tb->window = win;
        return 0;
    case GUI_WM_DESTROY:
        gui_set_word(win, 0, 0);
        break;
    case GUI_WM_SIZE:
        // Sizing messages can come before the record or its buttons are attached.
        if (tb && tb->first)
            layout(tb);
        return 0;
    case GUI_WM_ACTIVATE:
        if (wp != GUI_WA_INACTIVE) {
            // Activation is passed straight on to the frame, so the toolbox does not stay the
            // active window.
            if (GuiWindow* f = ed_frame_gui_window())
                gui_set_foreground(f);
        }
        return 0;
    case GUI_WM_PAINT:
        if (tb)
            paint(tb);
        else
            gui_validate(win);
        return 0;
    case GUI_WM_MOUSEACTIVATE:
        // With the frame already active, a click is handled without any change of activation.
        if (ed_toolbox_global())
            return GUI_MA_NOACTIVATE;
        break;
    case GUI_WM_MOUSEMOVE:
        if (tb && tb->pressing)
            ed_toolbox_hit_test(tb, x, y);
        return 0;
    case GUI_WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click and has to count as an ordinary
    // press.
    case GUI_WM_LBUTTONDBLCLK:
        if (tb && tb->first) {
            tb->pressing = 1;
            // Capture keeps moves and the release coming here even when the mouse leaves the
            // window; otherwise pressing could stay set.
            gui_set_capture(win);
            ed_toolbox_hit_test(tb, x, y);
        }
        return 0;
    case GUI_WM_LBUTTONUP:
        if (tb && tb->pressing) {
            // Cleared before the hit test, because only then may the test fall back to the tool
            // that was selected before the press.
            tb->pressing = 0;
            gui_release_capture();
            if (ed_toolbox_hit_test(tb, x, y) == 1 && tb->selected) {
                // Forgotten before the command goes out: the message is sent synchronously, and
                // its handler may select another tool before this call returns.
                tb->before_press = nullptr;
                if (GuiWindow* f = ed_frame_gui_window())
                    gui_send_message(f, GUI_WM_COMMAND, (uint16_t)tb->selected->id, 0);
            }
        }
        return 0;
    case ED_TOOL_SELECT_MSG:
        ed_toolbox_select(tb, (int)wp);
        return 0;
    }
    return gui_default_proc(win, msg, wp, lp);
}

// Moves the selection to the button under the point and returns 1, or returns 0 when there is
// none. Dragging off the buttons keeps the last one pressed. Releasing there returns to the tool
// selected before the press: press Line while Select is current, let go outside, and Select is
// pressed again and its command sent.
int ed_toolbox_hit_test(ToolboxRecord* tb, int x, int y) {
    if (!tb)
        return 0;
    ToolButton* hit = nullptr;
    // Edges count as inside on both sides, so a point on a shared edge goes to the button earlier
    // in the list. Disabled buttons and row breaks are passed over.
    for (ToolButton* b = tb->first; b && !hit; b = b->next)
        if (b->id != -1 && b->state != 2 && x >= b->cell.left && x <= b->cell.right &&
            y >= b->cell.top && y <= b->cell.bottom)
            hit = b;
    if (!hit && !tb->pressing && tb->before_press && tb->before_press->state != 2)
        hit = tb->before_press;
    if (!hit)
        return 0;
    if (hit == tb->selected && hit->state == 1)
        return 1;
    if (tb->selected && tb->selected->state != 0)
        set_state(tb, tb->selected, 0);
    // Set once per press, so dragging across several buttons still remembers the tool from the
    // start.
    if (!tb->before_press)
        tb->before_press = tb->selected;
    tb->selected = hit;
    set_state(tb, hit, 1);
    redraw(tb, PART_BAND);
    return 1;
}

// Selects a tool from the program's side, without sending a command. An id not in the list
// releases the pressed button but leaves the selected pointer and the band as they were.
int ed_toolbox_select(ToolboxRecord* tb, int id) {
    if (!tb)
        return 0;
    if (tb->selected && tb->selected->state == 1 && tb->selected->id != id)
        set_state(tb, tb->selected, 0);
    if (ToolButton* b = ed_toolbox_button(tb, id)) {
        tb->before_press = nullptr;
        tb->selected = b;
        b->state = 0; // redrawn below whatever it was
        set_state(tb, b, 1);
        redraw(tb, PART_BAND);
    }
    return 1;
}

ToolButton* ed_toolbox_button(ToolboxRecord* tb, int id) {
    // A null toolbox gives null, and -1 never matches, so a row break cannot be returned as a
    // button.
    for (ToolButton* b = tb ? tb->first : nullptr; b; b = b->next)
        if (b->id == id && id != -1)
            return b;
    return nullptr;
}

void ed_toolbox_button_state(ToolboxRecord* tb, int id, int enable) {
    if (!tb)
        return;
    if (id == -1) {
        if (QWidget* w = gui_is_window(tb->window) ? gui_widget(tb->window) : nullptr)
            w->setEnabled(enable != 0);
        return;
    }
    if (ToolButton* b = ed_toolbox_button(tb, id))
        set_state(tb, b, enable ? 0 : 2);
}

// The check mark is independent of the up, pressed and disabled states and only picks the other
// half of the strip.
void ed_toolbox_button_press(ToolboxRecord* tb, int id, int checked) {
    ToolButton* b = ed_toolbox_button(tb, id);
    if (b && b->checked != (checked != 0)) {
        b->checked = checked != 0;
        redraw(tb, PART_BUTTON, b);
    }
}

void ed_toolbox_show(ToolboxRecord* tb) {
    if (!tb || !gui_is_window(tb->window))
        return;
    gui_show_window(tb->window, GUI_SW_SHOW);
    gui_raise_window(tb->window);
    caption_active = true;
    redraw(tb, PART_CAPTION);
    visible = true;
}

void ed_toolbox_hide(ToolboxRecord* tb) {
    if (!tb || !gui_is_window(tb->window))
        return;
    gui_show_window(tb->window, GUI_SW_HIDE);
    visible = false;
}

int ed_toolbox_visible(void) {
    return current && visible;
}

void ed_toolbox_ncactivate(ToolboxRecord* tb, int active) {
    if (!tb)
        return;
    caption_active = active != 0;
    redraw(tb, PART_CAPTION);
}

void ed_toolbox_destroy(ToolboxRecord* tb) {
    if (!tb)
        return;
    // An older toolbox can be destroyed without disturbing the newer one that the core is using.
    if (tb == current) {
        current = nullptr;
        visible = false;
        ed_set_toolbox_enable(nullptr);
    }
    GuiWindow* w = tb->window;
    // Both links between window and record are cut before the window goes, so messages sent during
    // its destruction find no record. The buttons are freed only afterwards.
    tb->window = nullptr;
    if (gui_is_window(w)) {
        gui_set_word(w, 0, 0);
        gui_destroy_window(w);
    }
    free_buttons(tb);
    delete tb;
}

int ed_cmd_toolbox(EditorContext* ctx, int event) {
    // Only the low word carries the event; anything but execution is ignored.
    if ((event & 0xFFFF) != ED_MODE_EXECUTE)
        return 0;
    GuiMenu* m = ed_get_menu(ctx);
    if (ed_toolbox_visible()) {
        ed_menu_check(m, ED_ID_TOOLBOX, 1);
        ed_toolbox_hide(ed_toolbox());
    } else {
        ed_menu_check(m, ED_ID_TOOLBOX, 0);
        ed_toolbox_show(ed_toolbox());
    }
    return 0;
}

int ed_toolbox_global(void) {
    return frame_active;
}

void ed_toolbox_set_frame_active(int active) {
    frame_active = active != 0;
}

// ---- The observer of the core ------------------------------------------------------

namespace {

void observe_changes(EditorContext* ctx, unsigned what, void*) {
    // Hides the toolbox once no drawing is left at all; a mere change of the current drawing
    // leaves it showing.
    if ((what & ED_N_CURRENT) && !ctx->current && !ctx->drawings)
        ed_toolbox_hide(ed_toolbox());
}

int observe_lifecycle(EditorContext*, int event, DrawingRecord*, void*) {
    if (event == ED_E_OPENED)
        ed_toolbox_show(ed_toolbox());
    return 0;
}

} // namespace

// May run before a toolbox exists: both observers look it up when called, and show and hide accept
// null.
void ed_toolbox_observe(void) {
    ed_observe(observe_changes, nullptr);
    ed_observe_lifecycle(observe_lifecycle, nullptr);
}
